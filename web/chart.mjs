// The latency chart: p50 and p99 over the last minutes as inline SVG, on a
// logarithmic scale (round trips range from a tenth of a millisecond to
// seconds). The two lines differ in pattern as well as colour.

import { decadeLabel } from './format.mjs';

const NS = 'http://www.w3.org/2000/svg';
const WIDTH = 320;
const HEIGHT = 150;
const PLOT = { left: 52, right: 12, top: 20, bottom: 22 };

function svgElement(name, attributes = {}, text) {
  const element = document.createElementNS(NS, name);
  for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, String(value));
  if (text !== undefined) element.textContent = text;
  return element;
}

// 10 to the power k, exactly as written ("1e-4" rather than 10 ** -4).
const decade = (k) => Number(`1e${k}`);

// Draws `points` ({ time, p50, p99 }) of the `spanMs` before `now` into
// `container`, replacing what was there.
export function drawLatencyChart(container, points, now, spanMs, description) {
  const shown = points.filter((p) => p.time >= now - spanMs && p.time <= now);
  const values = shown.flatMap((p) => [p.p50, p.p99]).filter((v) => v > 0);
  let low = values.length ? Math.floor(Math.log10(Math.min(...values))) : -4;
  let high = values.length ? Math.ceil(Math.log10(Math.max(...values))) : -1;
  if (high - low < 2) high = low + 2;

  const plotWidth = WIDTH - PLOT.left - PLOT.right;
  const plotHeight = HEIGHT - PLOT.top - PLOT.bottom;
  const x = (time) => PLOT.left + ((time - (now - spanMs)) / spanMs) * plotWidth;
  const y = (value) => PLOT.top + ((high - Math.log10(value)) / (high - low)) * plotHeight;

  const svg = svgElement('svg', { viewBox: `0 0 ${WIDTH} ${HEIGHT}`, role: 'img', 'aria-label': description });
  for (let k = low; k <= high; k++) {
    const at = y(decade(k)).toFixed(1);
    svg.append(svgElement('line', { x1: PLOT.left, x2: WIDTH - PLOT.right, y1: at, y2: at, class: 'grid' }));
    svg.append(svgElement('text', { x: PLOT.left - 6, y: at, class: 'axis y' }, decadeLabel(decade(k))));
  }
  const minutes = Math.round(spanMs / 60000);
  const ticks = [[now - spanMs, `−${minutes} min`], [now - spanMs / 2, `−${minutes / 2} min`], [now, 'now']];
  for (const [time, label] of ticks) {
    svg.append(svgElement('text', { x: x(time).toFixed(1), y: HEIGHT - 6, class: 'axis x' }, label));
  }

  for (const [field, className] of [['p99', 'p99'], ['p50', 'p50']]) {
    // A gap (a minute without orders) breaks the line.
    let run = [];
    const flush = () => {
      if (run.length === 1) {
        svg.append(svgElement('circle', { cx: run[0][0], cy: run[0][1], r: 2, class: `dot ${className}` }));
      } else if (run.length > 1) {
        svg.append(svgElement('polyline', { points: run.map((p) => p.join(',')).join(' '), class: `line ${className}` }));
      }
      run = [];
    };
    for (const point of shown) {
      if (point[field] > 0) run.push([x(point.time).toFixed(1), y(point[field]).toFixed(1)]);
      else flush();
    }
    flush();
  }

  const legend = [['p50', 'p50'], ['p99', 'p99']];
  legend.forEach(([label, className], i) => {
    const left = WIDTH - PLOT.right - 100 + i * 52;
    svg.append(svgElement('line', { x1: left, x2: left + 18, y1: 9, y2: 9, class: `line ${className}` }));
    svg.append(svgElement('text', { x: left + 22, y: 9, class: 'legend' }, label));
  });
  container.replaceChildren(svg);
}
