import type { ComponentType } from "react";
import { BrowserPage } from "./pages/browser/BrowserPage";
import { MainPage } from "./pages/main/MainPage";
import { LogsPage } from "./pages/logs/LogsPage";
import { SettingsPage } from "./pages/settings/SettingsPage";
import { SetupPage } from "./pages/setup/SetupPage";
import { UpdatePage } from "./pages/modpack-update/UpdatePage";

export interface RouteEntry {
  path: string;
  Page: ComponentType;
}

/** The six pages and their paths; anything else is the not-found page. */
export const routes: RouteEntry[] = [
  { path: "/", Page: MainPage },
  { path: "/setup", Page: SetupPage },
  { path: "/settings", Page: SettingsPage },
  { path: "/logs", Page: LogsPage },
  { path: "/update", Page: UpdatePage },
  { path: "/browser", Page: BrowserPage },
];
