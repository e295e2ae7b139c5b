// The page's five catalogs, read from the script itself: the same keys in
// every language, so a lookup never falls back to English.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { test } from "node:test";
import { runInNewContext } from "node:vm";

const SCRIPT = new URL("../../src/desktop/web/assets/app.js", import.meta.url);
const LANGUAGES = ["en", "zh", "ja", "de", "fr"];
const COUNTED = ["proxies", "sessions", "uploads", "downloads", "applied", "rejected"];

async function readCatalogs() {
  const source = await readFile(SCRIPT, "utf8");
  const literal = source.match(/const TEXTS = (\{\n[\s\S]*?\n {2}\});/)[1];
  return runInNewContext(`(${literal})`);
}

test("every language has every key, and hints only for the states that have one", async () => {
  const catalogs = await readCatalogs();
  assert.deepEqual(Object.keys(catalogs), LANGUAGES);
  const keys = Object.keys(catalogs.en);
  for (const language of LANGUAGES) {
    const texts = catalogs[language];
    assert.deepEqual(Object.keys(texts).sort(), [...keys].sort(), language);
    assert.deepEqual(Object.keys(texts).filter((key) => !texts[key].trim()), [], `empty texts in ${language}`);
  }
  assert.deepEqual(keys.filter((key) => key.endsWith("Hint")).sort(), ["lockedHint", "offlineHint", "setupHint"]);
  assert.deepEqual(
    COUNTED.filter((key) => !keys.includes(`${key}One`)),
    [],
    "every counted label has a singular",
  );
});
