// The log of state changes seen while the page is open.
import assert from "node:assert/strict";
import { test } from "node:test";
import { STATES, details, online } from "./dashboard-server.mjs";
import { answer, readActivity, refreshOnce, screenshotPath, useDashboard } from "./browser.mjs";

const dashboard = useDashboard();

test("the log starts with the opening and records changes only", async (t) => {
  const { server } = dashboard;
  server.reply = { body: STATES.locked };
  const { page, problems } = await dashboard.open(t);
  await answer(page, server, STATES.locked, "Your vault is locked.");
  assert.deepEqual(await readActivity(page), ["Your vault is locked.", "Dashboard opened"]);

  await refreshOnce(page, server);
  assert.deepEqual(await readActivity(page), ["Your vault is locked.", "Dashboard opened"]);

  await answer(page, server, online({ unlocked: true, details: details() }), "Your vault is unlocked.");
  server.reply = { body: online({ unlocked: true, details: details({ providers: ["onedrive"], syncing: ["onedrive"] }) }) };
  await refreshOnce(page, server);
  assert.deepEqual(await readActivity(page), ["Your vault is unlocked.", "Your vault is locked.", "Dashboard opened"]);

  const stamps = await page.$$eval("#activity time", (times) => times.map((time) => time.dateTime));
  for (const stamp of stamps) assert.match(stamp, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.deepEqual(problems, []);
});

test("the log keeps the six newest changes, newest first", async (t) => {
  const { server } = dashboard;
  const { page } = await dashboard.open(t);
  const changes = [
    [STATES.locked, "Your vault is locked."],
    [STATES.unlocked, "Your vault is unlocked."],
    [STATES.setup, "Ready for a new beginning."],
    [STATES.offline, "Daemon unavailable."],
    [STATES.locked, "Your vault is locked."],
    [STATES.unlocked, "Your vault is unlocked."],
  ];
  for (const [body, title] of changes) await answer(page, server, body, title);
  const titles = changes.map(([, title]) => title).reverse();
  // The first answer was offline too; "Dashboard opened" has been pushed out.
  assert.deepEqual(await readActivity(page), titles);

  // The box cuts through a row, so the reader sees the list continue.
  const cut = await page.$eval("#activity", (list) => {
    const bottom = list.getBoundingClientRect().bottom;
    const row = [...list.children]
      .map((item) => item.getBoundingClientRect())
      .find((box) => box.top < bottom && box.bottom > bottom);
    return { scrolls: list.scrollHeight > list.clientHeight, shown: row && (bottom - row.top) / row.height };
  });
  assert.ok(cut.scrolls && cut.shown > 0.25 && cut.shown < 0.75, JSON.stringify(cut));
  await page.locator(".panel:has(#activity)").screenshot({ path: await screenshotPath("activity-six") });
});
