// Reads the answers recorded by the end-to-end tests (tests/support/
// AnswerRecorder.h): JSON-lines files in one folder, one line per answer:
//
//   {"test":"Suite.Name","document":"docs/openapi.yaml","method":"POST",
//    "path":"/query/order","status":200,
//    "content_type":"application/json;charset=utf-8","body_base64":"..."}
//
// The body travels in base64 because an answer carries the front's texts
// byte for byte and so need not be UTF-8; the checker gets the exact bytes.

import fs from "node:fs";
import path from "node:path";

const fields = { test: "string", document: "string", method: "string", path: "string", status: "number",
                 content_type: "string", body_base64: "string" };

// Every record of every *.jsonl file in the folder, in file and line order:
// { source: "file:line", answer } or { source, problem } for a line that is
// not a record. A folder that does not exist holds no answers.
export function readAnswers(folder) {
  if (!fs.existsSync(folder)) return [];
  const records = [];
  for (const name of fs.readdirSync(folder).filter((n) => n.endsWith(".jsonl")).sort()) {
    const lines = fs.readFileSync(path.join(folder, name), "utf8").split("\n");
    lines.forEach((line, i) => {
      if (line === "") return;
      const source = `${name}:${i + 1}`;
      let record;
      try {
        record = JSON.parse(line);
      } catch (error) {
        records.push({ source, problem: `not JSON: ${error.message}` });
        return;
      }
      const wrong = Object.entries(fields).filter(([key, type]) => typeof record?.[key] !== type);
      if (wrong.length > 0) {
        records.push({ source, problem: `not a recorded answer: ${wrong.map(([k, t]) => `${k} must be a ${t}`).join(", ")}` });
        return;
      }
      records.push({
        source,
        answer: {
          test: record.test,
          document: record.document,
          method: record.method,
          path: record.path,
          status: record.status,
          contentType: record.content_type,
          body: Buffer.from(record.body_base64, "base64"),
        },
      });
    });
  }
  return records;
}
