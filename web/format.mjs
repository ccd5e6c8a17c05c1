// Numbers and times as the dashboard shows them. Each field has a fixed
// number of decimals, so that a column of figures lines up on the point.

const formatters = new Map();

function formatter(digits) {
  let f = formatters.get(digits);
  if (!f) {
    f = new Intl.NumberFormat('en-US', { minimumFractionDigits: digits, maximumFractionDigits: digits });
    formatters.set(digits, f);
  }
  return f;
}

// Records come as text ("350.2") or as numbers (350.2); what is not a
// number is shown as it came, so that nothing the front sent is hidden.
export function fixed(value, digits) {
  if (value === undefined || value === null || value === '') return '';
  const n = Number(value);
  if (!Number.isFinite(n)) return String(value);
  return formatter(digits).format(n);
}

export const quantity = (value) => fixed(value, 0);
export const price = (value) => fixed(value, 3);
export const cost = (value) => fixed(value, 4);
export const amount = (value) => fixed(value, 2);
export const rate = (value) => fixed(value, 4);

// "93005" or 93005 -> "09:30:05"; the front's times are HHMMSS numbers.
export function clock(time) {
  if (time === undefined || time === null || time === '') return '';
  const text = String(time);
  if (!/^\d{1,6}$/.test(text)) return text;
  const padded = text.padStart(6, '0');
  return `${padded.slice(0, 2)}:${padded.slice(2, 4)}:${padded.slice(4, 6)}`;
}

// "20261213" -> "2026-12-13".
export function day(date) {
  const text = String(date ?? '');
  if (!/^\d{8}$/.test(text)) return text;
  return `${text.slice(0, 4)}-${text.slice(4, 6)}-${text.slice(6, 8)}`;
}

// Date and time as one sortable key: "20261213" + "093005".
export function stamp(date, time) {
  return String(date ?? '').padStart(8, '0') + String(time ?? '').padStart(6, '0');
}

// An RFC 3339 time as this machine's wall clock, "10:10:10.123".
export function localClock(rfc3339) {
  const d = new Date(rfc3339);
  if (Number.isNaN(d.getTime())) return String(rfc3339 ?? '');
  const two = (n) => String(n).padStart(2, '0');
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}.${String(d.getMilliseconds()).padStart(3, '0')}`;
}

// A duration in seconds, in the unit that keeps 2 or 3 significant figures.
export function duration(seconds) {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds)) return '-';
  if (seconds < 0.001) return `${(seconds * 1e6).toFixed(0)} µs`;
  if (seconds < 0.01) return `${(seconds * 1e3).toFixed(2)} ms`;
  if (seconds < 1) return `${(seconds * 1e3).toFixed(1)} ms`;
  return `${seconds.toFixed(2)} s`;
}

// A power of ten in seconds, for an axis: "100 µs", "1 ms", "10 s".
export function decadeLabel(seconds) {
  if (seconds >= 1) return `${Math.round(seconds)} s`;
  if (seconds >= 0.001) return `${Math.round(seconds * 1e3)} ms`;
  return `${Math.round(seconds * 1e6)} µs`;
}

// An age in milliseconds, coarsely: "4 s", "3 min", "2 h", "5 d".
export function age(ms) {
  if (ms === null || ms === undefined || !Number.isFinite(ms)) return '-';
  const s = Math.max(0, ms) / 1000;
  if (s < 10) return `${s.toFixed(1)} s`;
  if (s < 120) return `${Math.round(s)} s`;
  if (s < 7200) return `${Math.round(s / 60)} min`;
  if (s < 172800) return `${Math.round(s / 3600)} h`;
  return `${Math.round(s / 86400)} d`;
}
