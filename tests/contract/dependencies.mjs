// The npm packages of package.json. They live in this folder's node_modules,
// which scripts/setup fills with `npm ci`; without them the checks cannot run,
// and say so instead of failing on an import error.

async function load(name) {
  try {
    return (await import(name)).default;
  } catch (error) {
    if (error.code !== "ERR_MODULE_NOT_FOUND") throw error;
    console.error(`${name} is not installed: run scripts/setup (npm ci in tests/contract)`);
    process.exit(2);
  }
}

export const SwaggerParser = await load("@apidevtools/swagger-parser");
export const AjvDraft04 = await load("ajv-draft-04");
export const Ajv2020 = await load("ajv/dist/2020.js");
export const addFormats = await load("ajv-formats");
