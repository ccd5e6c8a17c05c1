// Where the project keeps its HTTP documents: every docs/*openapi*.yaml (or
// .yml, .json) of the repository is one, and the checks find new ones by
// themselves.

import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const repositoryRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

// Repository-relative names, sorted.
export function documentFiles(root = repositoryRoot) {
  return fs
    .readdirSync(path.join(root, "docs"))
    .filter((name) => /openapi.*\.(ya?ml|json)$/i.test(name))
    .sort()
    .map((name) => path.join("docs", name));
}
