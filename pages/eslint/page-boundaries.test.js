import { RuleTester } from "eslint";
import { describe, it } from "vitest";
import { pageBoundaries } from "./page-boundaries.js";

RuleTester.describe = describe;
RuleTester.it = it;
RuleTester.itOnly = it.only;

const src = "/project/src";
const at = (file, code) => ({ filename: `${src}/${file}`, code, options: [src] });

new RuleTester({ languageOptions: { ecmaVersion: 2022, sourceType: "module" } }).run(
  "page-boundaries",
  pageBoundaries,
  {
    valid: [
      at("pages/index/IndexPage.tsx", 'import { a } from "./launchMachine";'),
      at("pages/index/panels/ChatPanel.tsx", 'import { a } from "../panelRules";'),
      at("pages/index/panels/ChatPanel.tsx", 'import { a } from "../../../shared/icons/icons";'),
      at("pages/settings/AccountTab.tsx", 'import { a } from "../../shared/config/config";'),
      at("shared/link/index.ts", 'export { a } from "./account";'),
      at("routes.ts", 'import { IndexPage } from "./pages/index/IndexPage";'),
      at("pages/index/IndexPage.tsx", 'import { useState } from "react";'),
    ],
    invalid: [
      at("pages/settings/AccountTab.tsx", 'import { Icon } from "../index/icons";'),
      at("pages/index/panels/ChatPanel.tsx", 'import { a } from "../../settings/settingsRules";'),
      at("pages/index/linkSync.ts", 'export { a } from "../settings/settingsRules";'),
      at("pages/index/linkSync.ts", 'export * from "../modpack-update/rules";'),
      at("pages/logs/LogsPage.tsx", 'const m = import("../setup/terms");'),
      at("shared/frame/App.tsx", 'import { IndexPage } from "../../pages/index/IndexPage";'),
    ].map((c) => ({ ...c, errors: 1 })),
  },
);
