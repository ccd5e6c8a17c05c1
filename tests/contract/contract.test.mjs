// The answer check must catch answers that break the gateway's document; a
// check that passed everything would look the same as a gateway that never
// errs. Broken answers here are the faults a change to the answer writers
// could make; the good ones are real answers of the gateway.
//
//   node --test tests/contract/contract.test.mjs

import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import test from "node:test";
import { Contract } from "./openapi-contract.mjs";
import { readAnswers } from "./answer-records.mjs";
import { repositoryRoot } from "./project-documents.mjs";

const contract = await Contract.load(path.join(repositoryRoot, "docs/openapi.yaml"));
const kJson = "application/json;charset=utf-8";

function answer(path, body, { method = "POST", status = 200, contentType = kJson } = {}) {
  const bytes = Buffer.isBuffer(body) ? body : Buffer.from(typeof body === "string" ? body : JSON.stringify(body, null, 4) + "\n");
  return { method, path, status, contentType, body: bytes };
}

const order = {
  account: "DEMO001", clord_id: "demo-1", order_id: "SIM0000001", exchange: "HKEX", symbol: "00700", type: "Limit",
  side: "BUY", open_close: "OPEN", price: "300.5", qty: "100", status: "FILLED", trade_qty: "100", remain_qty: "0",
  tif: "DAY", insert_date: "20210409", insert_time: "93000", update_date: "20210409", update_time: "93001",
  error_id: "0", error_msg: "",
};
const account = Object.fromEntries([
  "currency_rate", "pre_balance", "pre_margin", "balance", "frozen", "available", "credit", "loan_limit", "profit",
  "close_profit", "position_profit", "fee", "margin", "ipo", "cash", "cash_available", "frozen_fee", "frozen_ipo",
  "position_mortgage",
].map((key) => [key, "1.25"]));
Object.assign(account, { account: "DEMO001", type: "CASH", subtype: "BASE", currency: "HKD", trading_day: "20210409", arrears: "0" });
const without = (object, key) => Object.fromEntries(Object.entries(object).filter(([k]) => k !== key));

test("answers the gateway gives pass", () => {
  const good = [
    answer("/order/insert", { error_id: "1", error_msg: "RestAPI还未登入Talvane交易系统或数据同步未完成" }),
    answer("/order/insert", { error_id: "0", error_msg: "", order_id: "SIM0000004" }),
    answer("/order/insert", { error_id: "2001", error_msg: "refused", order_id: "" }),
    answer("/order/cancel", { error_id: "14", error_msg: "Req Timeout" }),
    answer("/query/order", { orders: [order, { ...order, allow_eth: "YES", price: "-nan", qty: "0.0001" }] }),
    answer("/query/trade", { trades: "" }),
    answer("/query/account", { accounts: [{ ...account, arrears: "-12.5" }] }),
    // The close form of invalid JSON: no Content-Length, but a JSON body.
    answer("/query/position", { error_id: "1001", error_msg: "Invalid Json String" }),
    // Texts of the front pass byte for byte and need not be UTF-8.
    answer("/query/order", Buffer.from('{"orders": [' + JSON.stringify({ ...order, error_msg: "\u0000" }).replace("\\u0000", "\xce\xde") + "]}", "latin1")),
    answer("/query/order?x=1", { orders: "" }, { contentType: "Application/JSON" }),
  ];
  for (const a of good) assert.deepEqual(contract.check(a), [], `${a.path} ${a.body}`);
});

test("broken answers are caught, with the reason", () => {
  const cases = [
    ["a member the document does not know", answer("/order/insert", { error_id: "0", error_msg: "", order_id: "S1", extra: "x" }), "additional properties"],
    ["a number that is not a string", answer("/order/modify", { error_id: 1003, error_msg: "Invalid Qty" }), "must be string"],
    ["an error without its message", answer("/order/cancel", { error_id: "3002" }), "error_msg"],
    ["success without the order id", answer("/order/insert", { error_id: "0", error_msg: "" }), "must match exactly one schema"],
    ["success with an error text", answer("/order/insert", { error_id: "0", error_msg: "oops", order_id: "S1" }), "allowed values"],
    ["a refusal naming an order", answer("/order/insert", { error_id: "2001", error_msg: "x", order_id: "S1" }), "allowed values"],
    ["an empty list written as []", answer("/query/trade", { trades: [] }), "must NOT have fewer than 1 items"],
    ["an order missing a member", answer("/query/order", { orders: [without(order, "status")] }), "'status'"],
    ["an order with a member too many", answer("/query/order", { orders: [{ ...order, note: "x" }] }), "note"],
    ["a word outside the vocabulary", answer("/query/order", { orders: [{ ...order, exchange: "hkex" }] }), "/orders/0/exchange"],
    ["a number with trailing zeros", answer("/query/order", { orders: [{ ...order, price: "300.50" }] }), "/orders/0/price"],
    ["an integer in fixed form", answer("/query/order", { orders: [{ ...order, insert_date: "20210409.0" }] }), "/orders/0/insert_date"],
    ["positive arrears", answer("/query/account", { accounts: [{ ...account, arrears: "3" }] }), "/accounts/0/arrears"],
    ["a list and an error at once", answer("/query/order", { orders: "", error_id: "1", error_msg: "x" }), "additional properties"],
    ["error id 0 without order id", answer("/query/account", { error_id: "0", error_msg: "" }), "/error_id"],
    ["a body that is not JSON", answer("/query/order", '{"orders": '), "not JSON"],
    ["a content type not documented", answer("/query/order", { orders: "" }, { contentType: "text/html" }), "text/html is not documented"],
    ["no content type", answer("/query/order", { orders: "" }, { contentType: "" }), "no Content-Type"],
    ["a status not documented", answer("/query/order", { orders: "" }, { status: 500 }), "status 500"],
    ["a method not documented", answer("/query/order", { orders: "" }, { method: "GET" }), "GET is not documented"],
    ["a path not documented", answer("/query/orders", { orders: "" }), "/query/orders is not a documented path"],
    ["what a head that is not HTTP records", answer("/query/order", { orders: "" }, { status: 0 }), "status 0"],
  ];
  for (const [name, a, expected] of cases) {
    const problems = contract.check(a);
    assert.ok(problems.some((p) => p.includes(expected)), `${name}: expected "${expected}" in ${JSON.stringify(problems)}`);
  }
});

test("recorded lines are read back exactly; others are reported", () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "answers-"));
  try {
    const body = Buffer.from([0x7b, 0x7d, 0x0a, 0xce, 0xde]);
    const line = JSON.stringify({ test: "S.N", document: "docs/openapi.yaml", method: "POST", path: "/q", status: 200,
                                  content_type: kJson, body_base64: body.toString("base64") });
    fs.writeFileSync(path.join(folder, "answers-1.jsonl"), line + "\n" + "{\"test\":\"S.N\"}\n" + "{\"test\n");
    fs.writeFileSync(path.join(folder, "ignored.txt"), "x");
    const records = readAnswers(folder);
    assert.equal(records.length, 3);
    assert.deepEqual(records[0].answer.body, body);
    assert.equal(records[0].answer.contentType, kJson);
    assert.match(records[1].problem, /method must be a string/);
    assert.match(records[2].problem, /not JSON/);
    assert.equal(records[2].source, "answers-1.jsonl:3");
  } finally {
    fs.rmSync(folder, { recursive: true });
  }
  assert.deepEqual(readAnswers(path.join(os.tmpdir(), "no-such-answers-folder")), []);
});
