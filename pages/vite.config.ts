import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";
import { readEndpointList } from "./endpoint-list";

// Compiled-in addresses: the CMake build passes its cache values as MOLVARIN_PAGES_<NAME>;
// a plain `npm run build` takes the defaults of the core's endpoint list.
function pageEndpointDefaults(): Record<string, string> {
  const out: Record<string, string> = {};
  for (const row of readEndpointList())
    if (row.pageKey) out[row.pageKey] = process.env[`MOLVARIN_PAGES_${row.name}`] || row.fallback;
  return out;
}

export default defineConfig({
  plugins: [react()],
  base: "/",
  define: {
    __MOLVARIN_ENDPOINTS__: JSON.stringify(pageEndpointDefaults()),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The window serves the set from its own resources: no source maps.
    sourcemap: false,
  },
  test: {
    include: [
      "src/**/*.test.ts",
      "src/**/*.test.tsx",
      "eslint/**/*.test.js",
      "contract/**/*.test.ts",
    ],
    environment: "node",
  },
});
