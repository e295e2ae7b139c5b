// Contrast as a reader sees it: the text is hidden, the rendered background
// under each line of text is sampled pixel by pixel, and the text colour is
// compared with the worst pixel. Focus rings are compared with the background
// they are drawn over.
import assert from "node:assert/strict";
import { test } from "node:test";
import { STATES } from "./dashboard-server.mjs";
import { screenshotPath, useDashboard, waitForTitle } from "./browser.mjs";

const dashboard = useDashboard();
const TITLES = {
  offline: "Daemon unavailable.",
  setup: "Ready for a new beginning.",
  locked: "Your vault is locked.",
  unlocked: "Your vault is unlocked.",
};
// In tab order.
const FOCUSABLE = [".wordmark", "#language", "#refresh"];
const HIDE_TEXT = "*, *::before, *::after { color: transparent !important; text-shadow: none !important; }";

// Every line box of visible text outside decoration, with its drawn colour
// (the computed colour faded by the opacity of the element and its
// ancestors) and the ratio it needs: 3:1 for large text, 4.5:1 otherwise.
const readTexts = () => {
  const parse = (color) => color.match(/[\d.]+/g).map(Number);
  const opacity = (element) => {
    let product = 1;
    for (let node = element; node; node = node.parentElement) product *= Number(getComputedStyle(node).opacity);
    return product;
  };
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  const texts = [];
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const element = node.parentElement;
    const text = node.textContent.trim();
    // Decoration, the logotype and what only assistive technology reads.
    if (!text || element.closest("[aria-hidden='true'], .wordmark, .visually-hidden, option")) continue;
    if (!element.checkVisibility()) continue;
    const style = getComputedStyle(element);
    const [r, g, b, a = 1] = parse(style.color);
    const size = parseFloat(style.fontSize);
    const range = document.createRange();
    range.selectNodeContents(node);
    const boxes = [...range.getClientRects()]
      .filter((box) => box.width >= 1 && box.height >= 1)
      .map(({ left, top, right, bottom }) => ({
        left: left + scrollX,
        top: top + scrollY,
        right: right + scrollX,
        bottom: bottom + scrollY,
      }));
    const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
    texts.push({ kind: "text", name: text, color: [r, g, b, a * opacity(element)], needed: large ? 3 : 4.5, boxes });
  }
  return texts;
};

// The band a focus ring covers, read while the element has keyboard focus.
const readRing = (selector) => {
  const element = document.querySelector(selector);
  const style = getComputedStyle(element);
  const box = element.getBoundingClientRect();
  const inner = parseFloat(style.outlineOffset);
  const outer = inner + parseFloat(style.outlineWidth);
  const [r, g, b] = style.outlineColor.match(/[\d.]+/g).map(Number);
  return {
    kind: "ring",
    name: `focus ring of ${selector}`,
    color: [r, g, b, 1],
    needed: 3,
    boxes: [
      { left: box.left - outer, top: box.top - outer, right: box.right + outer, bottom: box.top - inner },
      { left: box.left - outer, top: box.bottom + inner, right: box.right + outer, bottom: box.bottom + outer },
    ].map((band) => ({ ...band, top: band.top + scrollY, bottom: band.bottom + scrollY })),
  };
};

// Runs in a blank page: decodes the screenshot and gives each item the lowest
// ratio between its colour (blended over the pixel when translucent) and any
// pixel under its boxes.
const lowestRatios = async ({ png, items }) => {
  const bitmap = await createImageBitmap(new Blob([Uint8Array.from(atob(png), (c) => c.charCodeAt(0))]));
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const context = canvas.getContext("2d");
  context.drawImage(bitmap, 0, 0);
  const { data, width, height } = context.getImageData(0, 0, bitmap.width, bitmap.height);
  const channel = (value) => {
    const c = value / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  const luminance = ([r, g, b]) => 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  return items.map(({ color, boxes }) => {
    const [r, g, b, a] = color;
    let lowest = Infinity;
    for (const box of boxes) {
      for (let y = Math.max(0, Math.floor(box.top)); y < Math.min(height, Math.ceil(box.bottom)); y++) {
        for (let x = Math.max(0, Math.floor(box.left)); x < Math.min(width, Math.ceil(box.right)); x++) {
          const at = (y * width + x) * 4;
          const under = [data[at], data[at + 1], data[at + 2]];
          const drawn = [r, g, b].map((value, i) => a * value + (1 - a) * under[i]);
          const [light, dark] = [luminance(drawn), luminance(under)].sort((p, q) => q - p);
          lowest = Math.min(lowest, (light + 0.05) / (dark + 0.05));
        }
      }
    }
    return lowest;
  });
};

test("text and focus rings stand out from what is drawn behind them", async (t) => {
  const { page } = await dashboard.open(t, {
    viewport: { width: 1280, height: 800 },
    reducedMotion: "reduce",
    stopTimers: true,
    bypassCSP: true,
  });
  // Its own context, so the dashboard's tab stays in front and keeps painting.
  const probeContext = await dashboard.browser.newContext();
  t.after(() => probeContext.close());
  const probe = await probeContext.newPage();
  const failing = [];
  for (const [state, title] of Object.entries(TITLES)) {
    dashboard.server.reply = { body: STATES[state] };
    await page.click("#refresh");
    await waitForTitle(page, title);
    await page.waitForSelector("#refresh:not([aria-disabled='true'])");
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: await screenshotPath(`contrast-${state}`), fullPage: true });

    const rings = [];
    // Tabbing there, as a keyboard user does, is what shows the ring.
    for (const selector of FOCUSABLE) {
      const focused = () => page.evaluate((selector) => document.activeElement.matches(selector), selector);
      for (let presses = 0; presses < 10 && !(await focused()); presses++) await page.keyboard.press("Tab");
      rings.push(await page.evaluate(readRing, selector));
    }
    await page.evaluate(() => document.activeElement.blur());
    const items = [...(await page.evaluate(readTexts)), ...rings];
    const style = await page.addStyleTag({ content: HIDE_TEXT });
    const png = (await page.screenshot({ fullPage: true })).toString("base64");
    await style.evaluate((element) => element.remove());

    const ratios = await probe.evaluate(lowestRatios, { png, items });
    const measured = items.map((item, index) => ({ ...item, ratio: ratios[index] }));
    const lowest = (kind) => Math.min(...measured.filter((item) => item.kind === kind).map((item) => item.ratio));
    t.diagnostic(`${state}: lowest text ${lowest("text").toFixed(2)}, lowest ring ${lowest("ring").toFixed(2)}`);
    for (const { name, ratio, needed } of measured) {
      if (ratio < needed) failing.push(`${state}, ${name}: ${ratio.toFixed(2)}`);
    }
  }
  assert.deepEqual(failing, []);
});
