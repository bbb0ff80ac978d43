// The web-app link client against the demo community's web application: the start
// page opened in a browser and its "link" button pressed completes the attempt.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startHarness, type Harness } from "./support/browser";
import { startDemoCommunity, type DemoCommunity } from "./support/demo";
import { readEndpointList } from "../endpoint-list";

let h: Harness;
let community: DemoCommunity;
let link: typeof import("../src/shared/link/index");

before(async () => {
  community = await startDemoCommunity();
  h = await startHarness();
  // Outside the page build the compiled-in defaults are not defined; the addresses the
  // demo does not serve are none that this test reaches.
  const unreached = Object.fromEntries(
    readEndpointList()
      .filter((row) => row.pageKey)
      .map((row) => [row.pageKey, "http://127.0.0.1:9"]),
  );
  Object.assign(globalThis, {
    __MOLVARIN_ENDPOINTS__: {
      ...unreached,
      storage: community.env.MOLVARIN_STORAGE_URL,
      community: community.env.MOLVARIN_COMMUNITY_URL,
      webApp: community.env.MOLVARIN_WEBAPP_URL,
    },
  });
  link = await import("../src/shared/link/index");
});
after(async () => {
  await h?.close();
  await community?.stop();
});

describe("link client with the demo web application", () => {
  test(
    "links, reads the status, unlinks, and refuses a reused ticket",
    { timeout: 60_000 },
    async () => {
      const deps = {
        webAppBase: community.env.MOLVARIN_WEBAPP_URL,
        storageBase: community.env.MOLVARIN_STORAGE_URL,
      };
      const state = link.createLauncherState();
      const exchange = link.waitForLauncherExchange(state, undefined, deps);

      const page = await h.browser.newPage();
      await page.goto(link.launcherStartUrl(state, deps));
      await page.getByRole("button", { name: "link" }).click();
      await page.getByText("連携しました。").waitFor();

      const result = await exchange;
      assert.equal(result.user_id, 4242);
      assert.equal(result.purpose, "minecraft_link_migration");
      assert.match(result.link_ticket ?? "", /^lt_[0-9a-f]{32}$/);

      const token = "demo-minecraft-access-token";
      await link.completeLauncherMinecraftLink(result.link_ticket!, token, deps);
      const status = await link.fetchLauncherMinecraftLinkStatus(token, deps);
      assert.equal(status.linked, true);
      assert.equal(status.user_id, 4242);
      // The web account links the same game account the demo sign-in signs in.
      assert.equal(status.player_name, "molvarin_demo");
      assert.equal(status.mc_uuid, "6d6f6c76-6172-696e-6465-6d6f706c6179");
      assert.equal(
        status.avatar_url,
        `${community.env.MOLVARIN_STORAGE_URL}/avatars/demo-user.png`,
      );
      assert.equal((await fetch(status.avatar_url!)).headers.get("content-type"), "image/png");
      const settings = link.applyLauncherMinecraftLinkStatusToConfig(
        { install_path: "/p" },
        status,
        "T",
      );
      assert.equal(settings.web_linked, true);
      assert.equal(settings.web_minecraft_sync_status, "linked");

      await assert.rejects(
        link.completeLauncherMinecraftLink(result.link_ticket!, "other", deps),
        /ticket_used/,
      );
      await link.completeLauncherMinecraftTokenUnlink(token, deps);
      assert.equal((await link.fetchLauncherMinecraftLinkStatus(token, deps)).linked, false);
      await assert.rejects(link.completeLauncherMinecraftTokenUnlink(token, deps), /not_linked/);

      // A used attempt cannot be exchanged again.
      await assert.rejects(
        link.waitForLauncherExchange(state, undefined, deps),
        /連携コードは既に使用されています。/,
      );
      await page.close();
    },
  );
});
