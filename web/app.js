// The dashboard: the gateway's session, account, orders and trades, live
// from the event stream, with an order ticket on the order API.
//
// Sources:
//   /health   public; polled for the banner (status, since, reconnects)
//   /events   WebSocket; a snapshot, then every change. After a drop the
//             page resumes after the last event it has; a gap, a subscriber
//             dropped for being slow or a restarted gateway (seen as a new
//             process start time in /metrics) start again from a snapshot.
//   /metrics  polled for the order round-trip histogram; with a token
//             configured it also tells whether the token is accepted.
//   /orders   POST from the ticket, DELETE from the cancel buttons.
//
// The token, when the gateway wants one, is asked once and kept in this
// tab's session storage: never in local storage, never in the page's URL.
// Everything from the gateway is written as text, never as markup.

import { Book, isOpen } from './book.mjs';
import * as format from './format.mjs';
import { LatencyHistory, histogramBuckets, gaugeValue } from './latency.mjs';
import { drawLatencyChart } from './chart.mjs';
import { renderRows, bodyOf } from './tables.mjs';

const TOKEN_KEY = 'gateway-operator-token';
const HEALTH_EVERY_MS = 2000;
const METRICS_EVERY_MS = 5000;
const CHART_SPAN_MS = 10 * 60000;
const RECONNECT_DELAYS_MS = [500, 1000, 2000, 5000];
const RENDER_DELAY_MS = 80;
// Rows drawn per table: a day's worth of orders would make every redraw slow.
const MAX_ROWS = 200;
const LATENCY_METRIC = 'gateway_front_request_duration_seconds';

const STATUS_WORDS = {
  connecting: 'connecting to the front',
  logging_in: 'logging in',
  login_refused: 'login refused by the front',
  synchronising: 'loading the account',
  ready: 'ready',
  stopping: 'stopping',
};

const $ = (id) => document.getElementById(id);

const book = new Book();
const latency = new LatencyHistory();
const page = {
  token: sessionStorage.getItem(TOKEN_KEY) ?? '',
  authorized: false,
  socket: null,
  stream: 'connecting',
  reconnectAttempt: 0,
  reconnectTimer: null,
  metricsTimer: null,
  // process_start_time_seconds of the gateway the book's events came from.
  processStart: null,
  health: null,
  reachable: null,
  // The session status and when it was learnt (a health answer asked before
  // a session event must not undo it).
  status: null,
  statusAt: 0,
  dirty: new Set(),
  renderTimer: null,
  cancelling: new Set(),
  // A client order id whose outcome is still unknown.
  awaiting: null,
  // The last order sent, for asking again after a lost answer.
  lastOrder: null,
};

// ---------------------------------------------------------------- requests

function authorization(headers = {}) {
  return page.token ? { ...headers, Authorization: `Bearer ${page.token}` } : headers;
}

// A request to the order API. Resolves to { status, json }; rejects when no
// answer came (the connection failed).
async function call(method, path, body) {
  const init = { method, cache: 'no-store', headers: authorization(body ? { 'Content-Type': 'application/json' } : {}) };
  if (body) init.body = JSON.stringify(body);
  const response = await fetch(path, init);
  const text = await response.text();
  let json = null;
  try {
    json = text ? JSON.parse(text) : null;
  } catch {
    json = null;
  }
  if (response.status === 401) needToken('The gateway refused the token.');
  return { status: response.status, json: json ?? {} };
}

async function fetchMetrics() {
  const response = await fetch('/metrics', { cache: 'no-store', headers: authorization() });
  return { status: response.status, text: response.ok ? await response.text() : '' };
}

// ------------------------------------------------------------ event stream

// Checks the token and the gateway's identity with a scrape of the metrics,
// then opens the stream, resuming after the last event when the gateway is
// the one the book came from.
async function connectEvents() {
  clearTimeout(page.reconnectTimer);
  page.reconnectTimer = null;
  setStream('connecting');
  let metrics;
  try {
    metrics = await fetchMetrics();
  } catch {
    scheduleReconnect();
    return;
  }
  if (metrics.status === 401) {
    needToken(page.token ? 'The gateway refused the token.' : '');
    return;
  }
  if (metrics.status !== 200) {
    scheduleReconnect();
    return;
  }
  const start = gaugeValue(metrics.text, 'process_start_time_seconds');
  if (start !== page.processStart) {
    // Another gateway process numbers its events afresh: resuming by number
    // would mix the two. The tables stay until its snapshot replaces them.
    book.lastSeq = null;
    page.processStart = start;
  }
  takeLatency(metrics.text);
  showBoard();

  const url = new URL('/events', location.href);
  url.protocol = location.protocol === 'https:' ? 'wss:' : 'ws:';
  if (book.lastSeq !== null) url.searchParams.set('since', String(book.lastSeq));
  if (page.token) url.searchParams.set('token', page.token);
  const socket = new WebSocket(url);
  page.socket = socket;
  socket.onopen = () => {
    if (page.socket !== socket) return;
    page.reconnectAttempt = 0;
    setStream('live');
  };
  socket.onmessage = (message) => {
    if (page.socket !== socket) return;
    let event;
    try {
      event = JSON.parse(message.data);
    } catch {
      return;
    }
    receive(event, socket);
  };
  socket.onclose = (close) => {
    if (page.socket !== socket) return;
    page.socket = null;
    // 1008: dropped for falling behind. Catching up on what it fell behind
    // on would end the same way; a snapshot is smaller.
    if (close.code === 1008) book.lastSeq = null;
    scheduleReconnect();
  };
}

function scheduleReconnect() {
  if (page.reconnectTimer !== null) return;
  const delay = RECONNECT_DELAYS_MS[Math.min(page.reconnectAttempt, RECONNECT_DELAYS_MS.length - 1)];
  page.reconnectAttempt += 1;
  setStream('reconnecting', delay);
  page.reconnectTimer = setTimeout(connectEvents, delay);
}

function closeStream() {
  const socket = page.socket;
  page.socket = null;
  if (socket) socket.close();
  clearTimeout(page.reconnectTimer);
  page.reconnectTimer = null;
}

function receive(event, socket) {
  const result = book.receive(event);
  if (result.gap) {
    // Events were missed: only a snapshot repairs the tables.
    book.lastSeq = null;
    page.reconnectAttempt = 0;
    page.socket = null;
    socket.close();
    scheduleReconnect();
    return;
  }
  if (result.changed.has('status')) {
    page.status = book.status;
    page.statusAt = performance.now();
    drawBanner();
  }
  if (page.awaiting && (event.type === 'order' || event.type === 'rejected_order') &&
      event.data?.clord_id === page.awaiting) {
    settleAwaited(event.type, event.data);
  }
  markDirty(...result.changed, 'stream');
}

// ------------------------------------------------------------------ token

function needToken(message) {
  // What is shown came with a token the gateway no longer takes: it goes.
  page.authorized = false;
  closeStream();
  clearInterval(page.metricsTimer);
  page.metricsTimer = null;
  page.token = '';
  sessionStorage.removeItem(TOKEN_KEY);
  book.reset();
  page.processStart = null;
  setStream('token');
  markDirty('orders', 'trades', 'positions', 'accounts', 'events');
  $('board').hidden = true;
  $('token-panel').hidden = false;
  $('token-error').textContent = message;
  $('token-input').focus();
}

function onTokenSubmit(e) {
  e.preventDefault();
  const input = $('token-input');
  const value = input.value.trim();
  if (value === '') {
    $('token-error').textContent = 'Enter the token.';
    input.focus();
    return;
  }
  page.token = value;
  sessionStorage.setItem(TOKEN_KEY, value);
  input.value = '';
  $('token-error').textContent = '';
  connectEvents();
}

function showBoard() {
  if (page.authorized) return;
  page.authorized = true;
  $('token-panel').hidden = true;
  $('board').hidden = false;
  clearInterval(page.metricsTimer);
  page.metricsTimer = setInterval(pollMetrics, METRICS_EVERY_MS);
  markDirty('orders', 'trades', 'positions', 'accounts', 'events');
}

// ----------------------------------------------------------- health, banner

async function pollHealth() {
  const askedAt = performance.now();
  try {
    const response = await fetch('/health', { cache: 'no-store' });
    const health = await response.json();
    page.health = health;
    page.reachable = true;
    if (askedAt >= page.statusAt) {
      page.status = health.status;
      page.statusAt = askedAt;
    }
  } catch {
    page.reachable = false;
  }
  drawBanner();
  setTimeout(pollHealth, HEALTH_EVERY_MS);
}

function drawBanner() {
  const banner = $('banner');
  const health = page.health;
  let state;
  let title;
  const details = [];
  if (page.reachable === false) {
    state = 'down';
    title = 'Not ready: the gateway does not answer';
  } else if (!page.status) {
    state = 'unknown';
    title = 'Loading…';
  } else if (page.status === 'ready') {
    state = 'ready';
    title = 'Ready';
  } else {
    state = 'not-ready';
    title = `Not ready: ${STATUS_WORDS[page.status] ?? page.status}`;
    if (book.reason) details.push(book.reason);
  }
  if (health && page.reachable) {
    const since = new Date(health.since);
    if (!Number.isNaN(since.getTime())) {
      details.push(`since ${format.localClock(health.since).slice(0, 8)} (${format.age(Date.now() - since.getTime())} ago)`);
    }
    details.push(`front ${health.front}`);
    details.push(`reconnects ${health.reconnects}`);
    details.push(health.last_received_ms === null ? 'front never heard'
      : `front heard ${format.age(health.last_received_ms)} ago`);
  }
  if (banner.dataset.state !== state) banner.dataset.state = state;
  setText($('banner-title'), title);
  setText($('banner-detail'), details.join(' · '));
}

function setStream(state, delay) {
  page.stream = state;
  page.streamDelay = delay;
  markDirty('stream');
}

function drawStream() {
  const words = {
    connecting: 'Event stream: connecting…',
    live: `Event stream: live${book.lastSeq !== null ? `, event ${book.lastSeq}` : ''}`,
    reconnecting: `Event stream: lost, reconnecting in ${Math.max(1, Math.round((page.streamDelay ?? 0) / 1000))} s`,
    token: 'Event stream: waiting for the token',
  };
  const element = $('stream-state');
  element.dataset.state = page.stream;
  setText(element, words[page.stream] ?? '');
}

// --------------------------------------------------------------- latency

async function pollMetrics() {
  let metrics;
  try {
    metrics = await fetchMetrics();
  } catch {
    return;
  }
  if (metrics.status === 401) {
    needToken('The gateway refused the token.');
    return;
  }
  if (metrics.status === 200) takeLatency(metrics.text);
}

function takeLatency(text) {
  latency.add(Date.now(), histogramBuckets(text, LATENCY_METRIC, { request: 'insert' }));
  const points = latency.points();
  const last = points[points.length - 1];
  let summary;
  if (!last) summary = 'No orders timed yet.';
  else if (last.count === 0) summary = 'No orders in the last minute.';
  else {
    summary = `Last minute: p50 ${format.duration(last.p50)}, p99 ${format.duration(last.p99)} over ` +
      `${last.count} order${last.count === 1 ? '' : 's'}.`;
  }
  setText($('latency-now'), summary);
  drawLatencyChart($('latency-chart'), points, Date.now(), CHART_SPAN_MS,
    `Order round trip p50 and p99 over the last ${CHART_SPAN_MS / 60000} minutes. ${summary}`);
}

// ---------------------------------------------------------------- tables

function markDirty(...parts) {
  for (const part of parts) page.dirty.add(part);
  if (page.renderTimer === null) page.renderTimer = setTimeout(render, RENDER_DELAY_MS);
}

function render() {
  page.renderTimer = null;
  const dirty = page.dirty;
  page.dirty = new Set();
  if (dirty.has('accounts')) drawAccounts();
  if (dirty.has('positions')) drawPositions();
  if (dirty.has('orders')) drawOrders();
  if (dirty.has('trades')) drawTrades();
  if (dirty.has('events')) drawEvents();
  if (dirty.has('stream') || dirty.has('events')) drawStream();
}

function setText(element, text) {
  if (element.textContent !== text) element.textContent = text;
}

function drawAccounts() {
  renderRows(bodyOf('balances-table'), book.listAccounts(), {
    key: (a) => (a.subtype === 'BASE' ? 'BASE' : a.currency),
    cells: (a) => [
      a.subtype === 'BASE' ? `Base (${a.currency})` : a.currency,
      { text: format.amount(a.balance), num: true },
      { text: format.amount(a.available), num: true },
      { text: format.amount(a.cash), num: true },
      { text: format.amount(a.frozen), num: true },
      { text: format.amount(a.profit), num: true, className: sign(a.profit) },
      { text: format.amount(a.fee), num: true },
      { text: format.rate(a.currency_rate), num: true },
    ],
  });
}

function drawPositions() {
  renderRows(bodyOf('positions-table'), book.listPositions(), {
    key: (p) => `${p.account} ${p.exchange} ${p.symbol}`,
    cells: (p) => [
      p.exchange,
      p.symbol,
      { text: format.quantity(p.total_qty), num: true },
      { text: format.quantity(p.closeable_qty), num: true },
      { text: format.quantity(p.frozen_qty), num: true },
      { text: format.cost(p.cost_px), num: true },
    ],
  });
}

function drawOrders() {
  const filter = { status: $('orders-status').value, symbol: $('orders-symbol').value };
  const rows = book.listOrders(filter);
  const shown = rows.slice(0, MAX_ROWS);
  renderRows(bodyOf('orders-table'), shown, {
    key: (row) => (row.refused ? `refused ${row.record.clord_id} ${row.record.insert_time} ${row.record.error_id}`
      : `order ${row.record.order_id}`),
    rowClass: (row) => (row.open ? 'open' : row.refused ? 'done refused' : 'done'),
    cells: (row) => orderCells(row),
  });
  const total = book.orders.size + book.rejected.size;
  setText($('orders-count'), shown.length < rows.length ? `Showing the newest ${shown.length} of ${rows.length} orders.`
    : `${rows.length} of ${total} order${total === 1 ? '' : 's'}.`);
}

function orderCells({ record: o, refused, open }) {
  const updated = o.update_time !== undefined && o.update_time !== '' && !refused;
  const time = updated ? o.update_time : o.insert_time;
  const date = updated ? o.update_date : o.insert_date;
  const failed = String(o.error_id ?? '0') !== '0' && String(o.error_id ?? '') !== '';
  let action = '';
  if (open && o.order_id) {
    const cancelling = page.cancelling.has(o.order_id) || o.status === 'CANCELING';
    action = {
      button: {
        label: cancelling ? 'Cancelling…' : 'Cancel',
        ariaLabel: `Cancel order ${o.order_id}`,
        disabled: cancelling,
        data: { orderId: String(o.order_id) },
        className: 'small',
      },
    };
  }
  // A refused insert may carry no time at all.
  const timed = Number(date) > 0;
  return [
    { text: timed ? format.clock(time) : '', title: timed ? `${format.day(date)} ${format.clock(time)}` : '' },
    o.order_id || '—',
    { text: o.clord_id ?? '', title: o.clord_id ?? '', className: 'clip' },
    `${o.exchange} ${o.symbol}`,
    { text: o.side, className: o.side === 'BUY' ? 'buy' : o.side === 'SELL' ? 'sell' : '' },
    o.type,
    { text: o.type === 'Market' ? 'market' : format.price(o.price), num: true },
    { text: `${format.quantity(o.trade_qty)} / ${format.quantity(o.qty)}`, num: true },
    // PARTIALLY_FILLED may wrap as two words.
    { text: String(o.status ?? '').replace(/_/g, ' '), className: 'status' },
    failed ? { text: `${o.error_msg} (${o.error_id})`, title: `${o.error_msg} (${o.error_id})`, className: 'clip' } : '',
    action,
  ];
}

function drawTrades() {
  const trades = book.listTrades();
  const shown = trades.slice(0, MAX_ROWS);
  renderRows(bodyOf('trades-table'), shown, {
    key: (t) => `${t.order_id} ${t.trade_id}`,
    cells: (t) => [
      { text: format.clock(t.trade_time), title: `Trade ${t.trade_id}, ${format.day(t.trade_date)} ${format.clock(t.trade_time)}` },
      t.order_id,
      `${t.exchange} ${t.symbol}`,
      { text: t.side, className: t.side === 'BUY' ? 'buy' : t.side === 'SELL' ? 'sell' : '' },
      { text: format.quantity(t.qty), num: true },
      { text: format.price(t.price), num: true },
    ],
  });
  setText($('trades-count'), shown.length < trades.length ? `Showing the newest ${shown.length} of ${trades.length} trades.`
    : `${trades.length} trade${trades.length === 1 ? '' : 's'}.`);
}

function drawEvents() {
  renderRows(bodyOf('events-table'), book.tail, {
    key: (e) => String(e.seq) + e.type,
    cells: (e) => [
      { text: format.localClock(e.time), title: `Event ${e.seq}` },
      e.type,
      e.what,
    ],
  });
}

function sign(value) {
  const n = Number(value);
  return n > 0 ? 'gain' : n < 0 ? 'loss' : '';
}

// ---------------------------------------------------------- confirmation

// A modal dialog with the focus on its first button; Escape says no. The
// focus goes back to `opener` afterwards.
function confirmStep({ title, text, yes, no, opener }) {
  const dialog = $('confirm');
  if (dialog.open) return Promise.resolve(false);
  setText($('confirm-title'), title);
  setText($('confirm-text'), text);
  setText($('confirm-yes'), yes);
  setText($('confirm-no'), no);
  return new Promise((resolve) => {
    const finish = (answer) => {
      dialog.removeEventListener('cancel', onEscape);
      $('confirm-yes').onclick = null;
      $('confirm-no').onclick = null;
      dialog.close();
      if (opener && opener.isConnected && !opener.disabled) opener.focus();
      resolve(answer);
    };
    const onEscape = (e) => {
      e.preventDefault();
      finish(false);
    };
    dialog.addEventListener('cancel', onEscape);
    $('confirm-yes').onclick = () => finish(true);
    $('confirm-no').onclick = () => finish(false);
    dialog.showModal();
    $('confirm-yes').focus();
  });
}

// --------------------------------------------------------------- ticket

const EXCHANGES = new Set(['HKEX', 'US', 'SSE', 'SZSE', 'USOTC']);

// A client order id unique to this order: the time in milliseconds and 24
// random bits, 17 characters (the API takes up to 31).
function newClientOrderId() {
  const random = new Uint32Array(1);
  crypto.getRandomValues(random);
  return `w-${Date.now().toString(36)}-${(random[0] >>> 8).toString(16).padStart(6, '0')}`;
}

function onTypeChange() {
  const market = $('ticket-type').value === 'Market';
  $('ticket-price').disabled = market;
  if (market) $('ticket-price').value = '';
}

// The ticket's order, or { error, field } for the first field that is wrong.
function readTicket() {
  const exchange = $('ticket-exchange').value;
  const symbol = $('ticket-symbol').value.trim();
  const side = $('ticket-side').value;
  const type = $('ticket-type').value;
  const qty = Number($('ticket-qty').value);
  const priceText = $('ticket-price').value;
  const price = Number(priceText);
  const tif = $('ticket-tif').value;
  if (!EXCHANGES.has(exchange)) return { error: 'Choose an exchange.', field: 'ticket-exchange' };
  if (symbol === '' || !/^[\x21-\x7e]{1,31}$/.test(symbol)) {
    return { error: 'Enter a symbol: up to 31 letters, digits or signs, no spaces.', field: 'ticket-symbol' };
  }
  if ($('ticket-qty').value === '' || !Number.isInteger(qty) || qty <= 0) {
    return { error: 'Enter a quantity: a whole number above 0.', field: 'ticket-qty' };
  }
  if (type !== 'Market' && (priceText === '' || !Number.isFinite(price) || price <= 0)) {
    return { error: `Enter a price above 0 for a ${type} order.`, field: 'ticket-price' };
  }
  const order = {
    client_order_id: newClientOrderId(),
    exchange,
    symbol,
    side,
    type,
    qty,
    tif,
    // As the trading endpoints default it: a buy opens, a sell closes.
    open_close: side === 'BUY' ? 'OPEN' : 'CLOSE',
    allow_eth: false,
  };
  if (type !== 'Market') order.price = price;
  return { order };
}

function describe(order) {
  const at = order.type === 'Market' ? 'at market' : `at ${format.price(order.price)}`;
  return `${order.side} ${format.quantity(order.qty)} ${order.exchange} ${order.symbol}, ${order.type} ${at}, ` +
    `${order.tif}. Client order id ${order.client_order_id}.`;
}

async function onTicketSubmit(e) {
  e.preventDefault();
  const { order, error, field } = readTicket();
  setText($('ticket-error'), error ?? '');
  if (error) {
    $(field).focus();
    return;
  }
  const send = await confirmStep({
    title: 'Send this order?', text: describe(order), yes: 'Send order', no: 'Back', opener: $('ticket-review'),
  });
  if (send) await sendOrder(order);
}

function ticketOutcome(kind, text) {
  const outcome = $('ticket-outcome');
  outcome.dataset.kind = kind;
  setText(outcome, text);
  $('ticket-retry').hidden = kind !== 'lost';
}

async function sendOrder(order) {
  page.lastOrder = order;
  page.awaiting = null;
  const review = $('ticket-review');
  review.disabled = true;
  ticketOutcome('pending', `Sending ${order.client_order_id}…`);
  let answer;
  try {
    answer = await call('POST', '/orders', order);
  } catch {
    page.awaiting = order.client_order_id;
    ticketOutcome('lost', `Unknown: the connection failed before the gateway answered ${order.client_order_id}. ` +
      'Ask again to learn its outcome: the gateway never sends a client order id twice.');
    return;
  } finally {
    review.disabled = false;
  }
  const { status, json } = answer;
  const id = order.client_order_id;
  if (status === 201 || (status === 200 && json.state === 'accepted')) {
    ticketOutcome('accepted', `Accepted: order ${json.order_id} (client id ${id}).`);
  } else if (status === 409) {
    ticketOutcome('rejected', `Rejected by the front: ${json.error_msg ?? json.detail} (error ${json.error_id ?? '?'}), ` +
      `client id ${id}.`);
  } else if (status === 202) {
    page.awaiting = id;
    ticketOutcome('unknown', `Unknown: no answer from the front within 5 s for ${id}. ` +
      'The order may still be placed; this line says so when it is known.');
  } else if (status === 401) {
    // needToken has taken over the page.
  } else {
    const why = json.error_msg ? `${json.error_msg} (error ${json.error_id})` : json.detail ?? `HTTP ${status}`;
    ticketOutcome('error', `Not sent: ${why}.`);
  }
  // It may have been known before the answer, or be known already.
  if (page.awaiting) {
    for (const record of book.byClientOrderId(page.awaiting)) {
      settleAwaited(record.status === 'ERROR' ? 'rejected_order' : 'order', record);
    }
  }
}

function settleAwaited(type, record) {
  if (type === 'rejected_order' || record.status === 'ERROR') {
    ticketOutcome('rejected', `Rejected by the front: ${record.error_msg} (error ${record.error_id}), ` +
      `client id ${record.clord_id}.`);
  } else {
    ticketOutcome('accepted', `Accepted: order ${record.order_id} (client id ${record.clord_id}), known after the wait.`);
  }
  page.awaiting = null;
}

// ---------------------------------------------------------------- cancel

function cancelOutcome(kind, text) {
  const outcome = $('cancel-outcome');
  outcome.dataset.kind = kind;
  setText(outcome, text);
}

async function onOrdersClick(e) {
  const button = e.target.closest('button[data-order-id]');
  if (!button || button.disabled) return;
  const orderId = button.dataset.orderId;
  const order = book.orders.get(orderId);
  const text = order
    ? `${order.side} ${format.quantity(order.qty)} ${order.exchange} ${order.symbol}` +
      `${order.type === 'Market' ? '' : ` at ${format.price(order.price)}`}, ${format.quantity(order.trade_qty)} filled, ` +
      `status ${order.status}.`
    : '';
  const cancel = await confirmStep({ title: `Cancel order ${orderId}?`, text, yes: 'Cancel order', no: 'Keep order', opener: button });
  if (!cancel) return;
  page.cancelling.add(orderId);
  markDirty('orders');
  cancelOutcome('pending', `Cancelling ${orderId}…`);
  try {
    const { status, json } = await call('DELETE', `/orders/${encodeURIComponent(orderId)}`);
    if (status === 200) cancelOutcome('accepted', `Cancel of ${orderId} accepted.`);
    else if (status === 202) {
      cancelOutcome('unknown', `Cancel of ${orderId}: no answer from the front within 5 s. The order's status will tell.`);
    } else if (status === 404) cancelOutcome('error', `Order ${orderId} is not known to the gateway.`);
    else if (status !== 401) {
      const why = json.error_msg ? `${json.error_msg} (error ${json.error_id})` : json.detail ?? `HTTP ${status}`;
      cancelOutcome('rejected', `Cancel of ${orderId} refused: ${why}.`);
    }
  } catch {
    cancelOutcome('unknown', `Cancel of ${orderId}: the connection failed before an answer. The order's status will tell.`);
  } finally {
    page.cancelling.delete(orderId);
    markDirty('orders');
  }
}

// ----------------------------------------------------------------- start

function start() {
  $('token-form').addEventListener('submit', onTokenSubmit);
  $('ticket').addEventListener('submit', onTicketSubmit);
  $('ticket-type').addEventListener('change', onTypeChange);
  $('ticket-retry').addEventListener('click', () => {
    if (page.lastOrder) sendOrder(page.lastOrder);
  });
  bodyOf('orders-table').addEventListener('click', onOrdersClick);
  $('orders-status').addEventListener('change', () => markDirty('orders'));
  $('orders-symbol').addEventListener('input', () => markDirty('orders'));
  onTypeChange();
  pollHealth();
  connectEvents();
  takeLatency('');
}

start();
