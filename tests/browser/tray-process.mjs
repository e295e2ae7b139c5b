// The built tray as installed: PELLAMY_TRAY linked as "pellamy-tray" beside the
// stand-in tool "pellamy" in a fresh directory, with a home, configuration and
// user of its own, and a BROWSER that writes the dashboard URL to a file.
import { spawn, spawnSync } from "node:child_process";
import { once } from "node:events";
import { mkdir, mkdtemp, readFile, rm, symlink, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { waitFor } from "./browser.mjs";

const STANDIN = fileURLToPath(new URL("../../tools/pellamy", import.meta.url));
const BROWSER = '#!/bin/sh\nprintf \'%s\\n\' "$1" >>"$(dirname "$0")/urls"\n';
// Nothing of the machine's own user may leak in; without a session bus the
// tray stays headless.
const UNSET = /^(DBUS_SESSION_BUS_ADDRESS|XDG_.*|PELLAMY_.*|BROWSER|LANG|LC_.*)$/;

function ended(child) {
  return child.exitCode !== null || child.signalCode !== null;
}

async function terminate(child) {
  if (!ended(child)) {
    const exit = once(child, "exit");
    child.kill("SIGTERM");
    await exit;
  }
}

// Starts the stand-in's daemon and the tray, and waits for the dashboard URL.
// `stop` ends both and removes the directory; it may be called more than once.
// `browser` is the launcher, run as $BROWSER URL; it must append the URL to
// "urls" beside itself. `env` adds to the tray's environment.
export async function startTray({ browser = BROWSER, env: extraEnv = {} } = {}) {
  if (!process.env.PELLAMY_TRAY) throw new Error("PELLAMY_TRAY must name the pellamy-tray executable");
  const executable = resolve(process.env.PELLAMY_TRAY);
  const dir = await mkdtemp(join(tmpdir(), "pellamy-tray-"));
  const home = join(dir, "home");
  const tool = join(dir, "pellamy");
  await Promise.all([mkdir(home), mkdir(join(dir, "user"))]);
  await symlink(executable, join(dir, "pellamy-tray"));
  await symlink(STANDIN, tool);
  await writeFile(join(dir, "browser"), browser, { mode: 0o755 });
  await writeFile(join(dir, "config.toml"), "[desktop]\nport = 0\nopen_browser = true\n");

  const standin = (command) => spawnSync(tool, ["--home", home, command], { stdio: "ignore" });
  const daemon = spawn(tool, ["--home", home, "daemon"], { stdio: "ignore" });
  const env = Object.fromEntries(Object.entries(process.env).filter(([name]) => !UNSET.test(name)));
  const tray = spawn(join(dir, "pellamy-tray"), ["--home", home, "--config", join(dir, "config.toml")], {
    env: { ...env, HOME: join(dir, "user"), BROWSER: join(dir, "browser"), LANG: "C", ...extraEnv },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  tray.stdout.on("data", (data) => (output += data));
  tray.stderr.on("data", (data) => (output += data));

  const handle = {
    dir,
    standin,
    output: () => output,
    exit: () => ({ code: tray.exitCode, signal: tray.signalCode }),
    // The status document, as the page asks for it.
    async status() {
      const headers = { Authorization: `Bearer ${handle.token}` };
      return (await fetch(`${handle.origin}/api/status`, { headers })).json();
    },
    async stop() {
      await Promise.all([terminate(tray), terminate(daemon)]);
      await rm(dir, { recursive: true, force: true });
    },
  };
  try {
    const readUrl = () => readFile(join(dir, "urls"), "utf8").catch(() => "");
    await waitFor(async () => (await readUrl()) !== "" || ended(tray), true, 15000);
    handle.url = (await readUrl()).trim();
    const url = new URL(handle.url);
    handle.origin = url.origin;
    handle.token = new URLSearchParams(url.hash.slice(1)).get("token");
  } catch (error) {
    await handle.stop();
    throw new Error(`the tray opened no dashboard: ${output}`, { cause: error });
  }
  return handle;
}
