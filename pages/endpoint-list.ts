// The core's endpoint list (core/support/endpoints/endpoint_list.hpp) read as text: the
// page build takes the defaults of the rows that name a page key from it, and the
// contract tests hold the pages' keys and the demo community's variables against it.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

export interface EndpointRow {
  /** NAME of MOLVARIN_<NAME>. */
  name: string;
  fallback: string;
  about: string;
  /** The key the window hands the address to the pages under; "" when it does not. */
  pageKey: string;
}

export const endpointListFile = fileURLToPath(
  new URL("../core/support/endpoints/endpoint_list.hpp", import.meta.url),
);

const ROW = /^MOLVARIN_ENDPOINT\(([A-Za-z]+), ([A-Z_]+), "([^"]*)", "([^"]*)", "([A-Za-z]*)"\)$/;

/** The rows of the list, in its order; a row line in another form is an error. */
export function parseEndpointList(text: string): EndpointRow[] {
  const rows: EndpointRow[] = [];
  for (const line of text.split("\n")) {
    if (!line.startsWith("MOLVARIN_ENDPOINT(")) continue;
    const m = ROW.exec(line.trim());
    if (!m) throw new Error(`endpoint_list.hpp: a row not in the expected form: ${line}`);
    rows.push({ name: m[2], fallback: m[3], about: m[4], pageKey: m[5] });
  }
  if (rows.length === 0) throw new Error("endpoint_list.hpp holds no endpoint rows");
  return rows;
}

export function readEndpointList(): EndpointRow[] {
  return parseEndpointList(readFileSync(endpointListFile, "utf8"));
}
