// What the page knows of the account: rebuilt from the event stream's
// snapshot, then kept current by the events after it, with the records keyed
// as the gateway keys its caches (an order event replaces the order, and so
// on). Records keep the texts the gateway sent; formatting is the view's.

import * as format from './format.mjs';

export const OPEN_STATUSES = new Set(['PENDING', 'NEW', 'PARTIALLY_FILLED', 'MODIFYING', 'CANCELING']);

export const isOpen = (order) => OPEN_STATUSES.has(order.status);

// A separator that no text field holds.
const SEP = '\u0000';
export const orderKey = (o) => String(o.order_id);
export const tradeKey = (t) => `${t.order_id}${SEP}${t.trade_id}`;
export const positionKey = (p) => `${p.account}${SEP}${p.exchange}${SEP}${p.symbol}`;
export const accountKey = (a) => (a.subtype === 'BASE' ? 'BASE' : String(a.currency));
// A refused insert is never changed, only repeated by a reload of the caches.
export const rejectedKey = (r) =>
  [r.clord_id, r.insert_date, r.insert_time, r.error_id, r.error_msg].map(String).join(SEP);

const TABLES = ['orders', 'trades', 'positions', 'accounts'];

export class Book {
  // `tailLength`: how many of the latest events the tail keeps.
  constructor(tailLength = 30) {
    this.tailLength = tailLength;
    this.reset();
  }

  // Forgets everything; the next event must be a snapshot.
  reset() {
    this.lastSeq = null;
    this.orders = new Map();
    this.rejected = new Map();
    this.trades = new Map();
    this.positions = new Map();
    this.accounts = new Map();
    this.tail = [];
    this.status = null;
    this.reason = '';
  }

  // Takes one event of the stream. Returns { changed: Set of what to redraw }
  // or, when the event does not follow the last one, { gap: true }: events
  // were missed, and only a fresh snapshot can repair the tables.
  receive(event) {
    if (!event || typeof event !== 'object' || !Number.isSafeInteger(event.seq)) return { changed: new Set() };
    if (event.type === 'snapshot') {
      this.load(event.data ?? {});
      this.lastSeq = event.seq;
      this.remember(event);
      return { changed: new Set([...TABLES, 'status', 'events']) };
    }
    if (this.lastSeq === null || event.seq > this.lastSeq + 1) return { gap: true };
    if (event.seq <= this.lastSeq) return { changed: new Set() };  // seen before a resume
    this.lastSeq = event.seq;
    const changed = new Set(['events']);
    const data = event.data ?? {};
    switch (event.type) {
      case 'order': this.orders.set(orderKey(data), data); changed.add('orders'); break;
      case 'rejected_order': this.rejected.set(rejectedKey(data), data); changed.add('orders'); break;
      case 'trade': this.trades.set(tradeKey(data), data); changed.add('trades'); break;
      case 'position': this.positions.set(positionKey(data), data); changed.add('positions'); break;
      case 'account': this.accounts.set(accountKey(data), data); changed.add('accounts'); break;
      case 'session':
        this.status = data.status ?? null;
        this.reason = data.reason ?? '';
        changed.add('status');
        break;
      default: break;  // a newer gateway's type: shown in the tail only
    }
    this.remember(event);
    return { changed };
  }

  load(data) {
    const fill = (map, list, key) => {
      map.clear();
      for (const record of Array.isArray(list) ? list : []) map.set(key(record), record);
    };
    fill(this.orders, data.orders, orderKey);
    fill(this.rejected, data.rejected_orders, rejectedKey);
    fill(this.trades, data.trades, tradeKey);
    fill(this.positions, data.positions, positionKey);
    fill(this.accounts, data.accounts, accountKey);
    if (data.status !== undefined) {
      this.status = data.status;
      this.reason = '';
    }
  }

  remember(event) {
    this.tail.unshift({ seq: event.seq, type: String(event.type), time: event.time, what: summary(event) });
    if (this.tail.length > this.tailLength) this.tail.length = this.tailLength;
  }

  // Orders and refused inserts, open ones first when `status` is "all";
  // newest first within each group. `symbol` keeps the symbols holding it,
  // in any case.
  listOrders({ status = 'all', symbol = '' } = {}) {
    const wanted = symbol.trim().toUpperCase();
    const rows = [];
    for (const order of this.orders.values()) rows.push({ record: order, refused: false, open: isOpen(order) });
    for (const refused of this.rejected.values()) rows.push({ record: refused, refused: true, open: false });
    const kept = rows.filter((row) => (status === 'open' ? row.open : status === 'done' ? !row.open : true) &&
      (wanted === '' || String(row.record.symbol ?? '').toUpperCase().includes(wanted)));
    const when = (r) => (r.update_date ? format.stamp(r.update_date, r.update_time)
      : format.stamp(r.insert_date, r.insert_time));
    kept.sort((a, b) => (status === 'all' && a.open !== b.open ? (a.open ? -1 : 1) : 0) ||
      compareDescending(when(a.record), when(b.record)) ||
      compareDescending(String(a.record.order_id ?? ''), String(b.record.order_id ?? '')));
    return kept;
  }

  listTrades() {
    return [...this.trades.values()].sort((a, b) =>
      compareDescending(format.stamp(a.trade_date, a.trade_time), format.stamp(b.trade_date, b.trade_time)) ||
      compareDescending(String(a.trade_id), String(b.trade_id)));
  }

  listPositions() {
    return [...this.positions.values()].sort((a, b) =>
      compareAscending(String(a.exchange), String(b.exchange)) || compareAscending(String(a.symbol), String(b.symbol)));
  }

  // The base account first, then the currencies in order.
  listAccounts() {
    return [...this.accounts.entries()].sort(([ka], [kb]) =>
      (ka === 'BASE' ? -1 : kb === 'BASE' ? 1 : compareAscending(ka, kb))).map(([, a]) => a);
  }

  // The order and refused inserts with this client order id.
  byClientOrderId(clordId) {
    const found = [];
    for (const order of this.orders.values()) if (order.clord_id === clordId) found.push(order);
    for (const refused of this.rejected.values()) if (refused.clord_id === clordId) found.push(refused);
    return found;
  }
}

function compareAscending(a, b) {
  return a < b ? -1 : a > b ? 1 : 0;
}

function compareDescending(a, b) {
  return compareAscending(b, a);
}

// One line for the tail of events, in the words of the tables.
export function summary(event) {
  const d = event.data ?? {};
  switch (event.type) {
    case 'order':
      return `${d.order_id} ${d.side} ${format.quantity(d.qty)} ${d.exchange} ${d.symbol}` +
        `${Number(d.price) > 0 ? ` at ${format.price(d.price)}` : ''}: ${d.status}` +
        `${Number(d.trade_qty) > 0 ? `, ${format.quantity(d.trade_qty)} filled` : ''}`;
    case 'trade':
      return `${d.side} ${format.quantity(d.qty)} ${d.exchange} ${d.symbol} at ${format.price(d.price)}` +
        ` (order ${d.order_id})`;
    case 'position':
      return `${d.exchange} ${d.symbol}: ${format.quantity(d.total_qty)} held`;
    case 'account':
      return `${d.subtype === 'BASE' ? 'base account' : d.currency}: balance ${format.amount(d.balance)}`;
    case 'rejected_order':
      return `${d.clord_id} refused: ${d.error_msg} (${d.error_id})`;
    case 'session':
      return `session ${d.status}${d.reason ? `: ${d.reason}` : ''}`;
    case 'snapshot': {
      const count = (list) => (Array.isArray(list) ? list.length : 0);
      return `snapshot: ${count(d.orders)} orders, ${count(d.trades)} trades, ${count(d.positions)} positions, ` +
        `${count(d.accounts)} accounts`;
    }
    default:
      return String(event.type);
  }
}
