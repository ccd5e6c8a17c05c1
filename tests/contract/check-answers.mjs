// Checks every answer the end-to-end tests recorded against the document of
// its listener: the status and content type must be documented for its method
// and path, and a JSON body must match the document's schema for them.
// Prints each answer that does not, with the reasons and the body; exits
// non-zero when there is one.
//
//   node tests/contract/check-answers.mjs <answers folder>

import path from "node:path";
import { Contract } from "./openapi-contract.mjs";
import { readAnswers } from "./answer-records.mjs";
import { repositoryRoot } from "./project-documents.mjs";

// Enough to see what went wrong without drowning the test log.
const kReportedFailures = 50;
const kShownBodyBytes = 2000;

const folder = process.argv[2];
if (!folder) {
  console.log("usage: node check-answers.mjs <answers folder>");
  process.exit(2);
}

const contracts = new Map();
async function contractOf(document) {
  if (!contracts.has(document)) {
    contracts.set(document, Contract.load(path.join(repositoryRoot, document)).catch((error) => error));
  }
  const contract = await contracts.get(document);
  if (contract instanceof Error) throw contract;
  return contract;
}

const records = readAnswers(folder);
const checked = new Map();  // document -> answers checked
const failures = [];
for (const { source, answer, problem } of records) {
  if (problem !== undefined) {
    failures.push({ source, title: "unreadable record", problems: [problem] });
    continue;
  }
  const title = `${answer.test || "(no test)"}: ${answer.method} ${answer.path} -> ${answer.status} ` +
                `${answer.contentType || "(no Content-Type)"}, against ${answer.document}`;
  let problems;
  try {
    problems = (await contractOf(answer.document)).check(answer);
  } catch (error) {
    problems = [error.message];
  }
  checked.set(answer.document, (checked.get(answer.document) ?? 0) + 1);
  if (problems.length > 0) failures.push({ source, title, problems, body: answer.body });
}

for (const failure of failures.slice(0, kReportedFailures)) {
  console.log(`FAILED ${failure.title}  [${failure.source}]`);
  for (const problem of failure.problems) console.log(`  ${problem}`);
  if (failure.body !== undefined) {
    const text = new TextDecoder().decode(failure.body.subarray(0, kShownBodyBytes));
    console.log(`  body: ${JSON.stringify(text)}${failure.body.length > kShownBodyBytes ? " ..." : ""}`);
  }
}
if (failures.length > kReportedFailures) console.log(`... and ${failures.length - kReportedFailures} more`);
if (records.length === 0) console.log(`no answers recorded in ${folder}`);
for (const [document, count] of checked) console.log(`${document}: ${count} answers checked`);
console.log(`${records.length - failures.length} answers match their documents, ${failures.length} do not`);
process.exit(failures.length === 0 ? 0 : 1);
