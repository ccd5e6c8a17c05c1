// Validates every HTTP document of the project with a standard OpenAPI
// validator, then compiles each of its schemas and checks each of its examples
// (what the validator does not look at). Exits non-zero when one fails.
//
//   node tests/contract/check-documents.mjs

import path from "node:path";
import { SwaggerParser } from "./dependencies.mjs";
import { Contract } from "./openapi-contract.mjs";
import { documentFiles, repositoryRoot } from "./project-documents.mjs";

async function problemsOf(file) {
  try {
    await SwaggerParser.validate(file);
  } catch (error) {
    return [error.message];
  }
  try {
    return (await Contract.load(file)).selfCheck();
  } catch (error) {
    return [error.message];
  }
}

const files = documentFiles();
if (files.length === 0) {
  console.log("no docs/*openapi*.yaml found");
  process.exit(1);
}
let failed = 0;
for (const name of files) {
  const problems = await problemsOf(path.join(repositoryRoot, name));
  if (problems.length === 0) {
    console.log(`${name}: valid`);
    continue;
  }
  ++failed;
  console.log(`${name}: NOT VALID`);
  for (const problem of problems) console.log("  " + problem.replace(/\n/g, "\n  "));
}
process.exit(failed === 0 ? 0 : 1);
