// What the regular poll must leave alone: the reader's keyboard focus, their
// selection and, while the state holds, the status panel itself.
import assert from "node:assert/strict";
import { test } from "node:test";
import { STATES } from "./dashboard-server.mjs";
import {
  poll,
  readRefreshFocus,
  screenshotPath,
  selectHintAndWatchPanel,
  useDashboard,
  waitFor,
  waitForTitle,
  whenIdle,
} from "./browser.mjs";

const dashboard = useDashboard();
// Long enough to look at the page while a request is under way.
const SLOW = 500;

test("the refresh button keeps keyboard focus while busy and answers Enter again", async (t) => {
  const { server } = dashboard;
  server.reply = { body: STATES.locked, delay: SLOW };
  const { page, context } = await dashboard.open(t, { stopTimers: true });
  await waitForTitle(page, "Your vault is locked.");
  await whenIdle(page);
  await page.focus("#refresh");
  const readButton = () => readRefreshFocus(page);

  for (let polls = 1; polls <= 2; polls++) {
    const sent = server.statusRequests.length;
    await context.clock.runFor(2000);
    await waitFor(() => server.statusRequests.length, sent + 1);
    assert.deepEqual(await readButton(), ["refresh", "true"]);
    await waitFor(readButton, ["refresh", null]);
  }
  await page.screenshot({ path: await screenshotPath("refresh-focused"), clip: { x: 0, y: 0, width: 1280, height: 300 } });

  // Enter while a request is in flight is ignored, not queued; once the
  // answer is in, Enter asks again.
  const sent = server.statusRequests.length;
  await page.keyboard.press("Enter");
  await waitFor(() => server.statusRequests.length, sent + 1);
  await page.keyboard.press("Enter");
  await waitFor(readButton, ["refresh", null]);
  assert.equal(server.statusRequests.length, sent + 1);
  await page.keyboard.press("Enter");
  await waitFor(() => server.statusRequests.length, sent + 2);
  await waitFor(readButton, ["refresh", null]);
});

test("an unchanged state leaves the status panel and a selection in it alone", async (t) => {
  const { server } = dashboard;
  server.reply = { body: STATES.locked };
  const { page, context } = await dashboard.open(t, { stopTimers: true });
  await waitForTitle(page, "Your vault is locked.");
  await whenIdle(page);
  const readPanel = await selectHintAndWatchPanel(page);

  await poll(page, context, () => server.statusRequests.length);
  await poll(page, context, () => server.statusRequests.length);
  assert.deepEqual(await readPanel(), ["Run pellamy unlock in a terminal to view more details.", 0]);

  // A new state does reach the panel.
  server.reply = { body: STATES.unlocked };
  await poll(page, context, () => server.statusRequests.length);
  await waitForTitle(page, "Your vault is unlocked.");
  assert.ok((await readPanel())[1] > 0);
});

test("hints set their command as code in every language", async (t) => {
  const cases = [
    { state: "offline", title: "Daemon unavailable.", command: "pellamy daemon" },
    { state: "setup", title: "Ready for a new beginning.", command: "pellamy init" },
    { state: "locked", title: "Your vault is locked.", command: "pellamy unlock" },
  ];
  const { page } = await dashboard.open(t, { stopTimers: true });
  for (const { state, title, command } of cases) {
    await page.selectOption("#language", "en");
    dashboard.server.reply = { body: STATES[state] };
    await page.click("#refresh");
    await waitForTitle(page, title);
    for (const language of ["en", "zh", "ja", "de", "fr"]) {
      await page.selectOption("#language", language);
      const codes = await page.$$eval("#state-hint code", (codes) => codes.map((code) => code.textContent));
      assert.deepEqual(codes, [command], `${state} in ${language}`);
    }
  }
});
