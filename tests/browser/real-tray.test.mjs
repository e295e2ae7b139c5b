// The page served by the built tray itself, which probes the stand-in tool on
// its own clock: its headers, focus and selection hold as with the scripted
// server the other suites use.
import assert from "node:assert/strict";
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

test("the page a launcher gets in a private runtime folder leads the browser to the dashboard", async (t) => {
  const redirected = await startTray({ privateRuntime: true });
  t.after(() => redirected.stop());
  assert.match(redirected.url, /^file:\/\/.*\/runtime\/pellamy-dashboard-[^/]+\.html$/);
  redirected.standin("init");
  const { page, problems } = await dashboard.open(t, { url: redirected.url });
  await page.waitForURL((url) => url.origin === redirected.origin);
  await waitForTitle(page, "Your vault is locked.");
  assert.deepEqual(problems, []);
});

test("the tray ends cleanly on SIGTERM after serving the browser", async () => {
  await tray.stop();
  assert.deepEqual(tray.exit(), { code: 0, signal: null });
  assert.equal(tray.output(), "");
});
