import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";
import { PAGE_ONLY_ENDPOINTS } from "./endpoint-names";

// Compiled-in addresses: the CMake build passes its cache values as MOLVARIN_PAGES_<NAME>;
// a plain `npm run build` reads the defaults from the CMake endpoint file.
function endpointDefault(name: string): string {
  const fromBuild = process.env[`MOLVARIN_PAGES_${name}`];
  if (fromBuild) return fromBuild;
  const file = fileURLToPath(new URL("../cmake/Endpoints.cmake", import.meta.url));
  const match = readFileSync(file, "utf8").match(
    new RegExp(`set\\(MOLVARIN_${name}_DEFAULT\\s+"([^"]*)"`),
  );
  if (!match) throw new Error(`no default for MOLVARIN_${name} in ${file}`);
  return match[1];
}

export default defineConfig({
  plugins: [react()],
  base: "/",
  define: {
    __MOLVARIN_STORAGE_URL__: JSON.stringify(endpointDefault("STORAGE_URL")),
    __MOLVARIN_COMMUNITY_URL__: JSON.stringify(endpointDefault("COMMUNITY_URL")),
    __MOLVARIN_WEBAPP_URL__: JSON.stringify(endpointDefault("WEBAPP_URL")),
    ...Object.fromEntries(
      // The other addresses the pages use, with the same defaults as the window's.
      PAGE_ONLY_ENDPOINTS.map((name) => [
        `__MOLVARIN_${name}__`,
        JSON.stringify(endpointDefault(name)),
      ]),
    ),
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
