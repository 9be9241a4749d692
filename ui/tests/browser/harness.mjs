// Serves the built page on 127.0.0.1 and drives it in headless Chromium with a fake host.
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const dist = fileURLToPath(new URL("../../dist/", import.meta.url));
const fakeHost = fileURLToPath(new URL("./fake-host.js", import.meta.url));

const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".png": "image/png",
  ".woff2": "font/woff2",
};

function serve() {
  const server = createServer(async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, "http://x").pathname));
    let file = join(dist, path === "/" ? "index.html" : path);
    if (!file.startsWith(dist)) file = join(dist, "index.html");
    let body;
    try {
      body = await readFile(file);
    } catch {
      file = join(dist, "index.html");
      body = await readFile(file);
    }
    res.writeHead(200, { "content-type": types[extname(file)] ?? "application/octet-stream" });
    res.end(body);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

export async function start() {
  const server = await serve();
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
  });
  const script = await readFile(fakeHost, "utf8");

  // Opens the page with the fake host seeded by `setup` (clips, settings, paused, ...).
  async function open(setup = {}, { colorScheme = "light", reducedMotion = "no-preference" } = {}) {
    const context = await browser.newContext({
      viewport: { width: 820, height: 520 },
      colorScheme,
      reducedMotion,
    });
    await context.addInitScript({ content: `window.__FAKE_SETUP__ = ${JSON.stringify(setup)};\n${script}` });
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e));
    await page.goto(origin + "/");
    page.errors = errors;
    page.calls = (command) =>
      page.evaluate((c) => window.__fake.calls.filter((x) => !c || x.command === c), command);
    page.send = (event, payload = null) => page.evaluate(([e, p]) => window.__fake.emit(e, p), [event, payload]);
    page.fake = (fn, arg) => page.evaluate(fn, arg);
    page.done = () => context.close();
    return page;
  }

  async function stop() {
    await browser.close();
    await new Promise((r) => server.close(r));
  }

  return { open, stop, origin };
}

// Polls `fn` in the test until it returns a truthy value.
export async function until(fn, what = "condition", tries = 200) {
  for (let i = 0; i < tries; i++) {
    const v = await fn();
    if (v) return v;
    await new Promise((r) => setTimeout(r, 10));
  }
  throw new Error(`timed out waiting for ${what}`);
}

export const settle = (ms = 150) => new Promise((r) => setTimeout(r, ms));

// The argument objects of every call of command `name` that the fake host recorded, in order.
export const commands = async (page, name) => (await page.calls(name)).map((c) => c.args);
// How many times the page sent command `name`.
export const count = async (page, name) => (await page.calls(name)).length;
