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
      at("shared/api/api.ts", 'import { invoke } from "../bridge/bridge";'),
      at("shared/link/linkState.ts", 'import { a } from "../config/config";'),
      at("shared/config/config.ts", 'import { a } from "../core-errors/coreErrors";'),
      at("shared/launcher-update/Dialog.tsx", 'import { a } from "../progress/ProgressBar";'),
      at("shared/bridge/bridge.ts", 'import { a } from "./endpoints";'),
      at("shared/globals.d.ts", "export {};"),
    ],
    invalid: [
      at("pages/settings/AccountTab.tsx", 'import { Icon } from "../index/icons";'),
      at("pages/index/panels/ChatPanel.tsx", 'import { a } from "../../settings/settingsRules";'),
      at("pages/index/linkSync.ts", 'export { a } from "../settings/settingsRules";'),
      at("pages/index/linkSync.ts", 'export * from "../modpack-update/rules";'),
      at("pages/logs/LogsPage.tsx", 'const m = import("../setup/terms");'),
      at("shared/frame/App.tsx", 'import { IndexPage } from "../../pages/index/IndexPage";'),
      // Layers inside src/shared: nothing imports a layer above its own.
      at("shared/bridge/bridge.ts", 'import { a } from "../api/api";'),
      at("shared/api/api.ts", 'import { a } from "../config/config";'),
      at("shared/config/config.ts", 'import { a } from "../link";'),
      at("shared/link/account.ts", 'import { a } from "../errors/ErrorMessage";'),
      at("shared/format/dateTime.ts", 'import { a } from "../bridge/checks";'),
      // A file in no listed folder, or an import of one.
      at("shared/helpers/misc.ts", 'import { a } from "../bridge/checks";'),
      at("shared/endpoints.ts", "export const a = 1;"),
      at("shared/sidecar/messages.ts", 'import { a } from "../helpers/misc";'),
    ].map((c) => ({ ...c, errors: 1 })),
  },
);
