// The page served by the built tray itself, which probes the stand-in tool on
// its own clock: its headers, focus and selection hold as with the scripted
// server the other suites use.
import assert from "node:assert/strict";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { SECURITY_HEADERS } from "./dashboard-server.mjs";
import {
  poll,
  readRefreshFocus,
  selectHintAndWatchPanel,
  useBrowser,
  waitFor,
  waitForTitle,
  whenIdle,
} from "./browser.mjs";
import { startTray } from "./tray-process.mjs";

const dashboard = useBrowser();
let tray;

before(async () => {
  tray = await startTray();
  tray.standin("init");
  const readVault = async () => {
    const { service } = await tray.status();
    return [service?.initialized, service?.unlocked];
  };
  await waitFor(readVault, [true, false], 10000);
});
after(() => tray?.stop());

// Counts the page's status requests as it sends them.
function countStatusRequests() {
  window.statusRequests = 0;
  const send = window.fetch;
  window.fetch = (resource, options) => {
    if (String(resource) === "/api/status") window.statusRequests += 1;
    return send.call(window, resource, options);
  };
}

// The page with its timers stopped, showing the locked vault.
async function openLocked(t) {
  const opened = await dashboard.open(t, { url: tray.url, stopTimers: true, initScript: countStatusRequests });
  await waitForTitle(opened.page, "Your vault is locked.");
  await whenIdle(opened.page);
  return { ...opened, requests: () => opened.page.evaluate(() => window.statusRequests) };
}

test("the page loads from the tray with its headers and no console message", async (t) => {
  const { page, problems, response } = await dashboard.open(t, { url: tray.url });
  await waitForTitle(page, "Your vault is locked.");
  await page.evaluate(() => document.fonts.ready);
  const headers = response.headers();
  for (const [name, value] of SECURITY_HEADERS) assert.equal(headers[name], value, name);
  assert.deepEqual(problems, []);
});

test("the refresh button keeps keyboard focus through polls and answers Enter 3 s apart", async (t) => {
  const { page, context, requests } = await openLocked(t);
  await page.focus("#refresh");
  const pressEnter = async () => {
    const sent = await requests();
    await page.keyboard.press("Enter");
    await waitFor(requests, sent + 1);
    await whenIdle(page);
  };

  await poll(page, context, requests);
  await poll(page, context, requests);
  assert.deepEqual(await readRefreshFocus(page), ["refresh", null]);
  await pressEnter();
  // The regular poll falls between the two presses.
  await poll(page, context, requests, 3000);
  await pressEnter();
  assert.deepEqual(await readRefreshFocus(page), ["refresh", null]);
});

test("new probes of an unchanged state leave the status panel and a selection in it alone", async (t) => {
  const { page, context, requests } = await openLocked(t);
  const readPanel = await selectHintAndWatchPanel(page);
  for (let polls = 1; polls <= 2; polls++) {
    // Each answer comes from a later probe of the tool than the one shown.
    const last = (await tray.status()).checked_at;
    await waitFor(async () => (await tray.status()).checked_at > last, true);
    await poll(page, context, requests);
  }
  assert.deepEqual(await readPanel(), ["Run pellamy unlock in a terminal to view more details.", 0]);
});

// A launcher confined as snap and Flatpak browsers are: headless Chromium in a
// mount namespace of its own, where the runtime folder, the home and /tmp
// (holding the tray's files) are empty, given nothing but its argument. It
// starts once "go" is beside it, lists to "seen" what it finds in those
// folders, and leaves the page's DOM in "dom" once Chromium has run the page.
const CONFINED_BROWSER = `#!/bin/sh
here=$(dirname "$0")
printf '%s\\n' "$1" >>"$here/urls"
waited=0
while [ ! -e "$here/go" ] && [ "$waited" -lt 600 ]; do sleep 0.1; waited=$((waited + 1)); done
unshare --mount --propagation private sh -c '
  for hidden in "$XDG_RUNTIME_DIR" "$HOME" /tmp; do
    [ -d "$hidden" ] && mount -t tmpfs confined "$hidden"
  done
  find /tmp "$XDG_RUNTIME_DIR" "$HOME" -mindepth 1 >&3 2>/dev/null
  export HOME=/tmp
  exec chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-sync \\
    --disable-background-networking --disable-component-update --user-data-dir=/tmp/profile \\
    --virtual-time-budget=5000 --dump-dom "$1"
' confined "$1" >"$here/dom.part" 3>"$here/seen" 2>"$here/chromium.log" &&
  mv "$here/dom.part" "$here/dom"
`;

test(
  "a browser that can read only the URL it is given opens the dashboard",
  { skip: process.getuid() !== 0 && "needs root to confine the browser in a mount namespace" },
  async (t) => {
    const runtime = await mkdtemp(join(tmpdir(), "pellamy-runtime-"));
    t.after(() => rm(runtime, { recursive: true, force: true }));
    const confined = await startTray({ browser: CONFINED_BROWSER, env: { XDG_RUNTIME_DIR: runtime } });
    t.after(() => confined.stop());
    assert.match(confined.url, /^http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]{64}$/);
    confined.standin("init");
    await waitFor(async () => (await confined.status()).service?.initialized, true, 10000);

    await writeFile(join(confined.dir, "go"), "");
    const read = (name) => readFile(join(confined.dir, name), "utf8").catch(() => null);
    // Chromium starting in a fresh profile on a loaded machine: a minute at most.
    await waitFor(async () => (await read("dom")) !== null, true, 60000);
    assert.equal(await read("seen"), "", "the confined browser saw files in the hidden folders");
    const title = (await read("dom")).match(/id="state-title"[^>]*>([^<]*)</)?.[1];
    assert.equal(title, "Your vault is locked.", await read("chromium.log"));
  },
);

test("the tray ends cleanly on SIGTERM after serving the browser", async () => {
  await tray.stop();
  assert.deepEqual(tray.exit(), { code: 0, signal: null });
  assert.equal(tray.output(), "");
});
