// One HTTP document of the project read as a contract: the answers it allows
// for a method, a path, a status and a content type, and the schema a JSON
// body must match. The schemas are the document's own, compiled where they
// stand (every $ref resolved inside the document), so the check cannot drift
// from what the document tells its readers.

import path from "node:path";
import { pathToFileURL } from "node:url";
import { SwaggerParser, AjvDraft04, Ajv2020, addFormats } from "./dependencies.mjs";

// The members of a document and of its schema objects that are not JSON
// Schema keywords. The validator is told they are annotations, so that in
// strict mode anything else it does not know is an error: a misspelt keyword
// would otherwise be a constraint that is silently never checked.
const documentMembers = [
  "openapi", "info", "jsonSchemaDialect", "servers", "paths", "webhooks", "components", "security", "tags",
  "externalDocs",
];
const schemaAnnotations = ["example", "examples", "xml", "discriminator", "deprecated", "readOnly", "writeOnly"];

// The formats OpenAPI adds to those of JSON Schema.
const openApiFormats = {
  int32: { type: "number", validate: (n) => Number.isInteger(n) && n >= -(2 ** 31) && n < 2 ** 31 },
  int64: { type: "number", validate: (n) => Number.isInteger(n) },
  float: { type: "number", validate: () => true },
  double: { type: "number", validate: () => true },
  byte: /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/,
  binary: true,
  password: true,
};

const httpMethods = ["get", "put", "post", "delete", "options", "head", "patch", "trace"];

// "application/json;charset=utf-8" -> "application/json".
export function mediaTypeOf(contentType) {
  return contentType.split(";")[0].trim().toLowerCase();
}

function isJson(mediaType) {
  return /^application\/([\w.-]+\+)?json$/.test(mediaType);
}

// A JSON pointer as a URI fragment: "/" and "~" escaped for the pointer, the
// rest (braces of path templates, "+" of media types) for the URI.
function pointer(parts) {
  return "#" + parts.map((part) => "/" + encodeURIComponent(String(part).replace(/~/g, "~0").replace(/\//g, "~1"))).join("");
}

function describeError(error) {
  const where = error.instancePath === "" ? "the body" : error.instancePath;
  return `${where}: ${error.message} ${JSON.stringify(error.params)} (schema ${error.schemaPath})`;
}

export class Contract {
  // The document in `file`, other files it refers to folded in.
  static async load(file) {
    return new Contract(file, await SwaggerParser.bundle(file));
  }

  constructor(file, document) {
    this.file = file;
    this.document = document;
    const version = String(document.openapi ?? "");
    const options = { strict: true, allErrors: true, allowUnionTypes: true };
    if (version.startsWith("3.0.")) {
      this.ajv = new AjvDraft04(options);
    } else if (version.startsWith("3.1.")) {
      this.ajv = new Ajv2020(options);
    } else {
      throw new Error(`${file}: OpenAPI version "${version}" is not one this check reads (3.0.x, 3.1.x)`);
    }
    addFormats(this.ajv);
    for (const [name, format] of Object.entries(openApiFormats)) this.ajv.addFormat(name, format);
    for (const keyword of [...documentMembers, ...schemaAnnotations]) {
      try {
        this.ajv.addKeyword(keyword);
      } catch (error) {
        if (!/already defined/.test(error.message)) throw error;
      }
    }
    this.id = pathToFileURL(path.resolve(file)).href;
    this.ajv.addSchema(document, this.id);
    this.validators = new Map();
  }

  // The problems of one answer; none when the document allows it. `body` is
  // the bytes received.
  check({ method, path: target, status, contentType, body }) {
    const found = this.operation(method, target);
    if (typeof found === "string") return [found];
    const where = `${method} ${found.template}`;
    const responses = found.operation.responses ?? {};
    const code = [String(status), `${String(status)[0]}XX`, "default"].find((key) => key in responses);
    if (code === undefined) return [`status ${status} is not documented for ${where}`];
    const response = this.follow([...found.at, "responses", code]);
    const content = response.value.content ?? {};
    const documented = Object.keys(content);
    if (documented.length === 0) {
      return body.length === 0 ? [] : [`${where} ${code} is documented without a body, got ${body.length} bytes`];
    }
    if (!contentType) return [`no Content-Type; documented: ${documented.join(", ")}`];
    const mediaType = mediaTypeOf(contentType);
    const key = [mediaType, mediaType.replace(/\/.*/, "/*"), "*/*"]
      .map((candidate) => documented.find((k) => mediaTypeOf(k) === candidate))
      .find((k) => k !== undefined);
    if (key === undefined) {
      return [`Content-Type ${contentType} is not documented for ${where} ${code}; documented: ${documented.join(", ")}`];
    }
    // Event streams, metrics text and the like are documented by their type
    // alone; only JSON bodies have a shape to check.
    if (!isJson(mediaType) || content[key].schema === undefined) return [];
    let value;
    try {
      value = JSON.parse(new TextDecoder().decode(body));
    } catch (error) {
      return [`the body is not JSON: ${error.message}`];
    }
    const validate = this.validator([...response.at, "content", key, "schema"]);
    return validate(value) ? [] : validate.errors.map(describeError);
  }

  // Every schema of the document compiled, and every example checked against
  // its schema: problems a document validator does not see.
  selfCheck() {
    const problems = [];
    const attempt = (at, example) => {
      try {
        const validate = this.validator(at);
        if (example !== undefined && !validate(example.value)) {
          problems.push(`${example.at}: the example does not match its schema: ` +
                        validate.errors.map(describeError).join("; "));
        }
      } catch (error) {
        problems.push(`${pointer(at)}: ${error.message}`);
      }
    };
    const mediaTypes = (at, content) => {
      for (const [key, media] of Object.entries(content ?? {})) {
        if (media.schema === undefined) continue;
        const schemaAt = [...at, "content", key, "schema"];
        attempt(schemaAt);
        if (media.example !== undefined) attempt(schemaAt, { value: media.example, at: pointer([...at, "content", key]) });
        for (const [name, example] of Object.entries(media.examples ?? {})) {
          if ("value" in example) attempt(schemaAt, { value: example.value, at: pointer([...at, "content", key, "examples", name]) });
        }
      }
    };
    for (const [template, item] of Object.entries(this.document.paths ?? {})) {
      for (const method of httpMethods.filter((m) => m in item)) {
        const at = ["paths", template, method];
        const operation = item[method];
        (operation.parameters ?? []).forEach((parameter, i) => {
          if (parameter.schema !== undefined) attempt([...at, "parameters", i, "schema"]);
        });
        if (operation.requestBody !== undefined) {
          const body = this.follow([...at, "requestBody"]);
          mediaTypes(body.at, body.value.content);
        }
        for (const code of Object.keys(operation.responses ?? {})) {
          const response = this.follow([...at, "responses", code]);
          mediaTypes(response.at, response.value.content);
        }
      }
    }
    for (const [name, schema] of Object.entries(this.document.components?.schemas ?? {})) {
      const at = ["components", "schemas", name];
      attempt(at, schema.example === undefined ? undefined : { value: schema.example, at: pointer(at) });
    }
    return problems;
  }

  // The operation for a method and a request target (its query left out),
  // or the reason there is none. A literal path wins over a template.
  operation(method, target) {
    const requested = target.split("?")[0];
    const paths = this.document.paths ?? {};
    const matches = (template) =>
      new RegExp("^" + template.split(/\{[^}]*\}/).map((s) => s.replace(/[.*+?^$()|[\]\\]/g, "\\$&")).join("[^/]+") + "$")
        .test(requested);
    const template = requested in paths ? requested : Object.keys(paths).find(matches);
    if (template === undefined) return `${requested} is not a documented path`;
    const item = this.follow(["paths", template]);
    const name = method.toLowerCase();
    if (!httpMethods.includes(name) || !(name in item.value)) return `${method} is not documented for ${template}`;
    return { template, at: [...item.at, name], operation: item.value[name] };
  }

  // The object at a location of the document, and where it really is once
  // the references on the way are followed.
  follow(at) {
    let value = this.document;
    let where = [];
    for (const part of at) {
      value = value[part];
      where.push(part);
      for (let hops = 0; value !== undefined && typeof value.$ref === "string"; ++hops) {
        if (!value.$ref.startsWith("#/") || hops > 32) throw new Error(`${this.file}: cannot follow ${value.$ref}`);
        where = value.$ref.slice(2).split("/").map((p) => decodeURIComponent(p).replace(/~1/g, "/").replace(/~0/g, "~"));
        value = where.reduce((node, p) => node?.[p], this.document);
      }
      if (value === undefined) throw new Error(`${this.file}: nothing at ${pointer(where)}`);
    }
    return { value, at: where };
  }

  validator(at) {
    const ref = this.id + pointer(at);
    if (!this.validators.has(ref)) this.validators.set(ref, this.ajv.compile({ $ref: ref }));
    return this.validators.get(ref);
  }
}
