// Order round-trip latency from the gateway's Prometheus histogram: the
// counts of successive scrapes are subtracted to get the requests of a
// window, and quantiles are estimated from those bucket counts the way
// Prometheus' histogram_quantile does (linear within a bucket). The result
// is an estimate: it cannot be finer than the buckets.

// The samples of one metric in Prometheus text: [{ labels, value }].
export function parseSamples(text, name) {
  const samples = [];
  for (const line of String(text).split('\n')) {
    if (!line.startsWith(name)) continue;
    const rest = line.slice(name.length);
    let labels = {};
    let valueText;
    if (rest.startsWith('{')) {
      const close = closingBrace(rest);
      if (close < 0) continue;
      labels = parseLabels(rest.slice(1, close));
      valueText = rest.slice(close + 1);
    } else if (rest.startsWith(' ')) {
      valueText = rest;
    } else {
      continue;  // another metric whose name starts alike
    }
    const value = parseValue(valueText.trim().split(/\s+/)[0]);
    if (labels !== null && value !== null) samples.push({ labels, value });
  }
  return samples;
}

// The index of the brace closing the label set, quoted braces skipped.
function closingBrace(text) {
  let quoted = false;
  for (let i = 1; i < text.length; i++) {
    const c = text[i];
    if (quoted && c === '\\') i++;
    else if (c === '"') quoted = !quoted;
    else if (!quoted && c === '}') return i;
  }
  return -1;
}

function parseLabels(text) {
  const labels = {};
  const pattern = /\s*([A-Za-z_][A-Za-z0-9_]*)="((?:[^"\\]|\\.)*)"\s*,?/gy;
  let match;
  let end = 0;
  while ((match = pattern.exec(text)) !== null) {
    labels[match[1]] = match[2].replace(/\\(.)/g, (_, c) => (c === 'n' ? '\n' : c));
    end = pattern.lastIndex;
  }
  return text.slice(end).trim() === '' ? labels : null;
}

function parseValue(text) {
  if (text === '+Inf') return Infinity;
  if (text === '-Inf') return -Infinity;
  if (text === 'NaN') return NaN;
  return /^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$/.test(text ?? '') ? Number(text) : null;
}

// The cumulative buckets of one histogram series, by upper bound:
// [{ le, count }], the last with le Infinity. null when the text has none.
export function histogramBuckets(text, name, match) {
  const buckets = parseSamples(text, `${name}_bucket`)
    .filter((s) => Object.entries(match).every(([k, v]) => s.labels[k] === v) && s.labels.le !== undefined)
    .map((s) => ({ le: parseValue(s.labels.le), count: s.value }))
    .filter((b) => b.le !== null)
    .sort((a, b) => a.le - b.le);
  if (buckets.length === 0 || buckets[buckets.length - 1].le !== Infinity) return null;
  return buckets;
}

// The one value of a metric without labels (process_start_time_seconds);
// null when absent.
export function gaugeValue(text, name) {
  const sample = parseSamples(text, name).find((s) => Object.keys(s.labels).length === 0);
  return sample ? sample.value : null;
}

// What happened between two scrapes of the same histogram; null when the
// buckets differ or a count went down (the gateway restarted).
export function bucketDelta(newer, older) {
  if (!newer || !older || newer.length !== older.length) return null;
  const delta = [];
  for (let i = 0; i < newer.length; i++) {
    const count = newer[i].count - older[i].count;
    if (newer[i].le !== older[i].le || count < 0) return null;
    delta.push({ le: newer[i].le, count });
  }
  return delta;
}

// The q-quantile (0 < q < 1) of cumulative buckets, in the buckets' unit;
// null without observations. Inside a bucket the observations are taken as
// spread evenly; a rank in the +Inf bucket gives the largest finite bound.
export function quantile(q, buckets) {
  if (!buckets || buckets.length === 0) return null;
  const total = buckets[buckets.length - 1].count;
  if (!(total > 0)) return null;
  const rank = q * total;
  let i = buckets.findIndex((b) => b.count >= rank);
  if (i < 0) i = buckets.length - 1;
  if (buckets[i].le === Infinity) return i > 0 ? buckets[i - 1].le : null;
  const lower = i > 0 ? buckets[i - 1].le : 0;
  const below = i > 0 ? buckets[i - 1].count : 0;
  const inside = buckets[i].count - below;
  if (inside <= 0) return buckets[i].le;
  return lower + (buckets[i].le - lower) * ((rank - below) / inside);
}

// Scrapes of one histogram over time, and p50/p99 of a sliding window at
// each of them.
export class LatencyHistory {
  // `windowMs`: the span each point covers; `keepMs`: how far back points go.
  constructor(windowMs = 60000, keepMs = 10 * 60000) {
    this.windowMs = windowMs;
    this.keepMs = keepMs;
    this.scrapes = [];
  }

  // A scrape at `time` (ms). A restart of the gateway (counts going down, or
  // other buckets) starts the history again.
  add(time, buckets) {
    if (!buckets) return;
    const last = this.scrapes[this.scrapes.length - 1];
    if (last && (time <= last.time || bucketDelta(buckets, last.buckets) === null)) this.scrapes = [];
    this.scrapes.push({ time, buckets });
    const oldest = time - this.keepMs - this.windowMs;
    while (this.scrapes.length > 2 && this.scrapes[1].time <= oldest) this.scrapes.shift();
  }

  // [{ time, count, p50, p99 }]: per scrape after the first, the requests
  // since the last scrape at least a window older (or the first scrape,
  // while the history is shorter than a window). p50 and p99 are null when
  // there were none.
  points() {
    const points = [];
    let base = 0;
    for (let i = 1; i < this.scrapes.length; i++) {
      const { time, buckets } = this.scrapes[i];
      while (base + 1 < i && this.scrapes[base + 1].time <= time - this.windowMs) base++;
      const delta = bucketDelta(buckets, this.scrapes[base].buckets);
      if (!delta) continue;
      const count = delta[delta.length - 1].count;
      points.push({ time, count, p50: quantile(0.5, delta), p99: quantile(0.99, delta) });
    }
    return points;
  }
}
