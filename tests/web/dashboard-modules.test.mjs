// The dashboard's modules that hold no DOM: formatting, the book of records
// kept from the event stream, and the latency estimate from the histogram.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import * as format from '../../web/format.mjs';
import { Book } from '../../web/book.mjs';
import { parseSamples, histogramBuckets, gaugeValue, bucketDelta, quantile, LatencyHistory } from '../../web/latency.mjs';

test('figures keep a fixed number of decimals per field, and what is not a number as it came', () => {
  const cases = [
    [format.quantity, '1000000', '1,000,000'],
    [format.quantity, 400, '400'],
    [format.price, '350.2', '350.200'],
    [format.price, '0.0455', '0.046'],
    [format.cost, '150.25', '150.2500'],
    [format.amount, '-1234.5', '-1,234.50'],
    [format.amount, '1e+06', '1,000,000.00'],
    [format.rate, '7.8', '7.8000'],
    [format.amount, '', ''],
    [format.amount, undefined, ''],
    [format.price, 'n/a', 'n/a'],
  ];
  for (const [f, value, shown] of cases) assert.equal(f(value), shown, `${f.name}(${value})`);
  assert.equal(format.clock('93005'), '09:30:05');
  assert.equal(format.clock(101010), '10:10:10');
  assert.equal(format.clock('10:10'), '10:10');
  assert.equal(format.day('20261213'), '2026-12-13');
  assert.equal(format.decadeLabel(1e-4), '100 µs');
  assert.equal(format.decadeLabel(1e-3), '1 ms');
  assert.equal(format.decadeLabel(10), '10 s');
});

const order = (id, status, extra = {}) => ({
  account: 'DEMO001', clord_id: `c-${id}`, order_id: id, exchange: 'HKEX', symbol: '00700', side: 'BUY',
  type: 'Limit', price: '300', qty: '100', status, trade_qty: '0', update_date: '20261213', update_time: '101010',
  error_id: '0', error_msg: '', ...extra,
});
const event = (seq, type, data) => ({ seq, type, time: '2026-12-13T01:04:46.123Z', data });

function loadedBook() {
  const book = new Book(5);
  book.receive(event(10, 'snapshot', {
    orders: [order('SIM1', 'FILLED', { update_time: '090000' }), order('SIM2', 'NEW', { update_time: '080000' })],
    trades: [{ order_id: 'SIM1', trade_id: 'T1', qty: '100', trade_date: '20261213', trade_time: '090000' }],
    positions: [{ account: 'DEMO001', exchange: 'HKEX', symbol: '00700', total_qty: '500' }],
    accounts: [
      { subtype: 'SUB', currency: 'HKD', balance: '1' },
      { subtype: 'BASE', currency: 'HKD', balance: '2' },
      { subtype: 'SUB', currency: 'CNY', balance: '3' },
    ],
    rejected_orders: [order('', 'ERROR', {
      clord_id: 'bad', error_id: '20201', error_msg: 'Insufficient cash', update_date: '', update_time: '',
    })],
    status: 'ready',
  }));
  return book;
}

test('a snapshot fills every table, and events replace records by their keys', () => {
  const book = loadedBook();
  assert.equal(book.lastSeq, 10);
  assert.equal(book.status, 'ready');
  assert.deepEqual(book.listAccounts().map((a) => a.balance), ['2', '3', '1']);  // base first, then by currency

  const steps = [
    [event(11, 'order', order('SIM2', 'PARTIALLY_FILLED', { trade_qty: '40' })), 'orders'],
    [event(12, 'trade', { order_id: 'SIM2', trade_id: 'T1', qty: '40' }), 'trades'],  // same trade id, other order
    [event(13, 'position', { account: 'DEMO001', exchange: 'HKEX', symbol: '00700', total_qty: '540' }), 'positions'],
    [event(14, 'position', { account: 'DEMO001', exchange: 'US', symbol: '00700', total_qty: '1' }), 'positions'],
    [event(15, 'account', { subtype: 'SUB', currency: 'HKD', balance: '9' }), 'accounts'],
    [event(16, 'session', { status: 'connecting', reason: 'front closed the connection' }), 'status'],
  ];
  for (const [e, table] of steps) assert.ok(book.receive(e).changed.has(table), e.type);
  assert.equal(book.orders.size, 2);
  assert.equal(book.orders.get('SIM2').status, 'PARTIALLY_FILLED');
  assert.equal(book.trades.size, 2);
  assert.deepEqual(book.listPositions().map((p) => `${p.exchange} ${p.total_qty}`), ['HKEX 540', 'US 1']);
  assert.equal(book.accounts.get('HKD').balance, '9');
  assert.equal(book.accounts.get('BASE').balance, '2');
  assert.equal(book.status, 'connecting');
  assert.equal(book.reason, 'front closed the connection');
  assert.deepEqual(book.tail.map((t) => t.seq), [16, 15, 14, 13, 12]);  // newest first, five kept
});

test('an event seen before is ignored, and a missed one is a gap', () => {
  const book = loadedBook();
  assert.equal(book.receive(event(9, 'order', order('SIM1', 'NEW'))).changed.size, 0);
  assert.equal(book.receive(event(10, 'order', order('SIM1', 'NEW'))).changed.size, 0);
  assert.equal(book.orders.get('SIM1').status, 'FILLED');
  assert.deepEqual(book.receive(event(12, 'order', order('SIM1', 'NEW'))), { gap: true });
  assert.equal(book.lastSeq, 10);

  const fresh = new Book();
  assert.deepEqual(fresh.receive(event(1, 'order', order('SIM1', 'NEW'))), { gap: true });  // no snapshot yet
  // A snapshot always starts again, whatever its number (a restarted gateway).
  assert.ok(book.receive(event(3, 'snapshot', { orders: [order('SIM9', 'NEW')] })).changed.has('orders'));
  assert.deepEqual([...book.orders.keys()], ['SIM9']);
  assert.equal(book.trades.size, 0);
  assert.equal(book.lastSeq, 3);
});

test('orders list open ones first, newest first within each group, filtered by status and symbol', () => {
  const book = loadedBook();
  book.receive(event(11, 'order', order('SIM3', 'CANCELED', { update_time: '110000', symbol: '00005' })));
  book.receive(event(12, 'order', order('SIM4', 'PENDING', { update_time: '070000' })));
  const ids = (rows) => rows.map((r) => r.record.order_id || r.record.clord_id);
  assert.deepEqual(ids(book.listOrders()), ['SIM2', 'SIM4', 'SIM3', 'SIM1', 'bad']);
  assert.deepEqual(ids(book.listOrders({ status: 'open' })), ['SIM2', 'SIM4']);
  assert.deepEqual(ids(book.listOrders({ status: 'done' })), ['SIM3', 'SIM1', 'bad']);
  assert.deepEqual(ids(book.listOrders({ symbol: ' 0005' })), ['SIM3']);
  assert.deepEqual(ids(book.listOrders({ status: 'open', symbol: '00005' })), []);
  assert.deepEqual(book.byClientOrderId('bad').map((r) => r.error_msg), ['Insufficient cash']);
});

const metrics = `# HELP gateway_front_request_duration_seconds Round trips.
# TYPE gateway_front_request_duration_seconds histogram
gateway_front_request_duration_seconds_bucket{request="cancel",le="0.001"} 7
gateway_front_request_duration_seconds_bucket{le="0.01",request="insert"} 90
gateway_front_request_duration_seconds_bucket{request="insert",le="0.001"} 50
gateway_front_request_duration_seconds_bucket{request="insert",le="+Inf"} 100
gateway_front_request_duration_seconds_bucket{request="insert",le="0.1"} 100
gateway_front_request_duration_seconds_bucket_extra{request="insert",le="0.5"} 1
gateway_front_request_duration_seconds_sum{request="insert"} 1.5
process_start_time_seconds 1765500000.25
process_start_time_seconds_total 3
`;

test('the histogram of insert round trips is read from Prometheus text, labels in any order', () => {
  assert.deepEqual(histogramBuckets(metrics, 'gateway_front_request_duration_seconds', { request: 'insert' }), [
    { le: 0.001, count: 50 }, { le: 0.01, count: 90 }, { le: 0.1, count: 100 }, { le: Infinity, count: 100 },
  ]);
  assert.equal(histogramBuckets(metrics, 'gateway_front_request_duration_seconds', { request: 'modify' }), null);
  assert.equal(histogramBuckets('', 'gateway_front_request_duration_seconds', { request: 'insert' }), null);
  assert.equal(gaugeValue(metrics, 'process_start_time_seconds'), 1765500000.25);
  assert.deepEqual(parseSamples('m{a="x\\"}y"} 2\nm{a="1",} 3\nm{broken 4\nm 5', 'm').map((s) => s.value), [2, 3, 5]);
});

test('quantiles are interpolated within their bucket, and a rank past the last bound gives that bound', () => {
  const buckets = histogramBuckets(metrics, 'gateway_front_request_duration_seconds', { request: 'insert' });
  assert.equal(quantile(0.5, buckets), 0.001);
  assert.ok(Math.abs(quantile(0.99, buckets) - 0.091) < 1e-12);
  assert.ok(Math.abs(quantile(0.7, buckets) - 0.0055) < 1e-12);
  const slowTail = [{ le: 0.001, count: 1 }, { le: 0.01, count: 1 }, { le: Infinity, count: 4 }];
  assert.equal(quantile(0.99, slowTail), 0.01);
  assert.equal(quantile(0.5, [{ le: 0.001, count: 0 }, { le: Infinity, count: 0 }]), null);
});

test('the window subtracts older scrapes, and a restarted gateway starts the history again', () => {
  const at = (c1, c2, inf) => [{ le: 0.001, count: c1 }, { le: 0.01, count: c2 }, { le: Infinity, count: inf }];
  assert.deepEqual(bucketDelta(at(5, 8, 8), at(1, 2, 2)), at(4, 6, 6));
  assert.equal(bucketDelta(at(0, 1, 1), at(1, 2, 2)), null);

  const history = new LatencyHistory(60000, 600000);
  history.add(0, at(0, 0, 0));
  history.add(30000, at(10, 10, 10));   // 10 fast ones
  history.add(60000, at(10, 10, 10));   // none
  history.add(90000, at(10, 20, 20));   // 10 slower ones
  history.add(150000, at(10, 20, 20));  // none for a minute
  const points = history.points();
  assert.deepEqual(points.map((p) => [p.time, p.count]), [[30000, 10], [60000, 10], [90000, 10], [150000, 0]]);
  assert.equal(points[3].p50, null);
  assert.ok(points[2].p50 > 0.001 && points[2].p50 < 0.01);

  history.add(160000, at(1, 1, 1));  // counts went down: another process
  assert.deepEqual(history.points(), []);
  history.add(170000, at(2, 2, 2));
  assert.deepEqual(history.points().map((p) => p.count), [1]);
});
