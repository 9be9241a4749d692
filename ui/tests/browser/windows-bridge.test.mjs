// The built page in real Chromium as the Windows program gives it to its web view: served from the
// program's origin with the program's security policy, the program's own bridge and page runtime
// run before any page script, and a stand-in for the web view's `chrome.webview` whose host side
// answers in the program's wire format ({"id", "reply"} with a JSON, "b" + base64 or "e" + error
// text; {"event", "payload", "targets"}; {"drawn"}), keeps the listeners of one document only and
// refuses the host operations that the program's permission set leaves out.
import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { readFile } from "node:fs/promises";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { until } from "./harness.mjs";
import { sampleClips } from "./fixtures.mjs";

const root = fileURLToPath(new URL("../../../", import.meta.url));
const dist = join(root, "ui/dist");
const source = (path) => readFile(join(root, path), "utf8");
const origin = "https://vellorin.localhost";

// The C++ string literal (adjacent pieces joined) that follows `name =` in `text`.
function cppString(text, name) {
  const at = text.indexOf(name);
  assert.ok(at >= 0, `${name} is in its source`);
  const literal = text.slice(at).match(/=\s*((?:"(?:[^"\\]|\\.)*"\s*)+);/);
  return [...literal[1].matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => JSON.parse(`"${m[1]}"`)).join("");
}

// Every quoted string in the list that follows `name` up to its closing brace.
function cppStrings(text, name) {
  const at = text.indexOf(name);
  assert.ok(at >= 0, `${name} is in its source`);
  const list = text.slice(at, text.indexOf("};", at));
  return [...list.matchAll(/"([^"]*)"/g)].map((m) => m[1]);
}

// The policy with the page runtime's hash among the script sources, as the program adds it.
function policyWithScriptHash(policy, hash) {
  const directives = policy
    .split(";")
    .map((part) => part.trim())
    .filter(Boolean)
    .map((part) => {
      const space = part.indexOf(" ");
      return space < 0 ? { name: part, sources: "" } : { name: part.slice(0, space), sources: part.slice(space + 1) };
    });
  let script = directives.find((d) => d.name === "script-src");
  if (!script) {
    script = { name: "script-src", sources: directives.find((d) => d.name === "default-src")?.sources ?? "" };
    directives.push(script);
  }
  script.sources = script.sources ? `${script.sources} ${hash}` : hash;
  return directives.map((d) => (d.sources ? `${d.name} ${d.sources}` : d.name)).join("; ");
}

const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
  ".woff2": "font/woff2",
};

// The program's answer to a request of the page: the file, else the page's shell; the policy on
// HTML only.
async function served(url, policy) {
  let path = normalize(decodeURIComponent(new URL(url).pathname));
  if (path === "/") path = "/index.html";
  let file = join(dist, path);
  let body;
  try {
    if (!file.startsWith(dist)) throw new Error("outside");
    body = await readFile(file);
  } catch {
    file = join(dist, "index.html");
    body = await readFile(file);
  }
  const headers = { "Content-Type": types[extname(file)] ?? "application/octet-stream" };
  if (file.endsWith(".html")) headers["Content-Security-Policy"] = policy;
  return { status: 200, headers, body };
}

// The stand-in's page side: `chrome.webview` as the runtime gives it, its messages going to the
// host side below as JSON texts and the host's JSON texts coming back as message events.
const webviewStandIn = `(() => {
  const documentId = Math.random().toString(36).slice(2);
  const listeners = new Set();
  const deliver = (texts) => {
    for (const text of texts) {
      const data = JSON.parse(text);
      setTimeout(() => listeners.forEach((l) => l({ data })), 0);
    }
  };
  window.__standinDeliver = deliver;
  window.chrome = {
    webview: {
      addEventListener: (type, listener) => type === 'message' && listeners.add(listener),
      removeEventListener: (type, listener) => listeners.delete(listener),
      postMessage: (message) => window.__standinHost(documentId, JSON.stringify(message)).then(deliver),
    },
  };
})();`;

// The stand-in's host side: the program's replies and events for a small history.
class HostSide {
  constructor(granted, image) {
    this.granted = new Set(granted);
    this.image = image;
    this.clips = sampleClips(Date.UTC(2026, 0, 1));
    this.document = null;
    this.listeners = new Map(); // listener id -> { event, handler }
    this.nextListener = 1;
    this.calls = [];
    this.signals = [];
  }

  // One message of the page; the texts to send back.
  receive(documentId, text) {
    if (documentId !== this.document) {
      // A new document has no handlers yet; the old one's are gone with it.
      this.document = documentId;
      this.listeners.clear();
    }
    const message = JSON.parse(text);
    if (typeof message.signal === "string") {
      this.signals.push(message);
      return [];
    }
    this.calls.push(message);
    return [JSON.stringify({ id: message.id, reply: this.reply(message.command, message.args) })];
  }

  reply(command, args) {
    const json = (value) => JSON.stringify(value === undefined ? null : value);
    if (command.startsWith("host:") && !this.granted.has(command)) return `eCommand ${command} not allowed by ACL`;
    switch (command) {
      case "host:event.listen": {
        const id = this.nextListener++;
        this.listeners.set(id, { event: args.event, handler: args.handler });
        return json(id);
      }
      case "host:event.unlisten":
        this.listeners.delete(args.id);
        return json(null);
      case "host:window.start_dragging":
      case "host:window.toggle_maximize":
      case "host:opener.open_url":
        return json(null);
      case "get_settings":
        return json({ historyLimit: 500, launchAtLogin: false, theme: "system", pasteOnSelect: true, captureImages: true });
      case "get_paused":
        return json(false);
      case "list_clips":
        return json(this.clips.slice(0, args.limit).map((c) => ({ ...c, partial: false })));
      case "get_clip": {
        const clip = this.clips.find((c) => c.id === args.id);
        return clip ? json({ ...clip, partial: false }) : "eClip not found";
      }
      case "get_clip_image":
        return "b" + this.image.toString("base64");
      case "list_snippets":
        return json([]);
      default:
        return `eCommand ${command} not found`;
    }
  }

  // The event's message for the listeners of the shown document, none when it has none.
  event(event, payload) {
    const targets = [...this.listeners].filter(([, l]) => l.event === event).map(([id, l]) => [id, l.handler]);
    return targets.length ? [JSON.stringify({ event, payload, targets })] : [];
  }

  listening(event) {
    return [...this.listeners.values()].some((l) => l.event === event);
  }
}

let browser;
let bridge;
let policy;
let granted;
let image;
before(async () => {
  const channel = await source("src/backends/win32/webview_channel.cpp");
  const runtime = await source("src/backends/linux/page_runtime.js");
  // The script the program adds before the page loads: its bridge, then the page runtime.
  bridge = channel.match(/R"js\(([\s\S]*?)\)js"/)[1] + "\n" + runtime;
  const hash = `'sha256-${createHash("sha256").update(runtime).digest("base64")}'`;
  policy = policyWithScriptHash(cppString(await source("config/security.h"), "kContentSecurityPolicy"), hash);
  granted = cppStrings(await source("config/permissions.h"), "kGrantedHostOperations");
  image = await readFile(join(root, "icons/32x32.png"));
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-component-update", "--no-first-run"],
  });
});
after(() => browser.close());

// The page loaded in a fresh web view with `host` behind it; `errors` collects what went wrong.
async function open(host, { colorScheme = "light" } = {}) {
  const context = await browser.newContext({ viewport: { width: 820, height: 520 }, colorScheme });
  await context.route(`${origin}/**`, async (route) => route.fulfill(await served(route.request().url(), policy)));
  await context.exposeFunction("__standinHost", (documentId, text) => host.receive(documentId, text));
  await context.addInitScript({ content: webviewStandIn });
  await context.addInitScript({ content: bridge });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => m.type() === "error" && errors.push(m.text()));
  page.errors = errors;
  page.send = (texts) => page.evaluate((t) => window.__standinDeliver(t), texts);
  page.done = () => context.close();
  await page.goto(`${origin}/index.html`);
  return page;
}

const rows = (page) => page.locator("[data-index]").count();
const lists = (host) => host.calls.filter((c) => c.command === "list_clips").length;

describe("the page over the Windows bridge", () => {
  it("lists the clips, shows a picture from raw bytes, tells it stands complete and takes an event after a reply", async () => {
    const host = new HostSide(granted, image);
    const page = await open(host);
    await until(async () => (await rows(page)) === host.clips.length, "the listed clips");
    await until(() => host.signals.some((s) => s.signal === "ready"), "the ready word");

    // The picture of the image clip came as bytes and shows through a blob: URL.
    const picture = page.locator("[data-index] img").first();
    await until(() => picture.count(), "a row's picture");
    await until(() => picture.evaluate((img) => img.complete && img.naturalWidth > 0), "the picture decoded");
    assert.match(await picture.getAttribute("src"), /^blob:https:\/\/vellorin\.localhost\//);
    assert.deepEqual(await picture.evaluate((img) => [img.naturalWidth, img.naturalHeight]), [32, 32]);

    // An event after the listen's reply: the page lists again and shows the new clip.
    await until(() => host.listening("clips://changed"), "the page listening to changes");
    const before = lists(host);
    host.clips.unshift({ ...host.clips[0], id: 99, content: "Fresh from the clipboard", preview: "Fresh from the clipboard", pinned: false });
    await page.send(host.event("clips://changed", null));
    await until(() => lists(host) > before, "a new list after the event");
    await until(() => page.getByText("Fresh from the clipboard").count(), "the new clip shown");
    assert.deepEqual(page.errors, []);
    await page.done();
  });

  it("listens again after a reload, and events reach the new document only", async () => {
    const host = new HostSide(granted, image);
    const page = await open(host);
    await until(() => host.listening("window://shown"), "the first document listening");
    const firstListens = host.calls.filter((c) => c.command === "host:event.listen").length;

    await page.reload();
    await until(
      () => host.calls.filter((c) => c.command === "host:event.listen").length >= 2 * firstListens,
      "the new document's listeners",
    );
    assert.ok(host.listening("window://shown"));
    // The show's event resets the view: a search typed before it is gone after it.
    await until(async () => (await rows(page)) === host.clips.length, "the list after the reload");
    await page.locator("input").first().fill("fox");
    await until(() => host.calls.some((c) => c.command === "list_clips" && c.args.query === "fox"), "the search");
    await page.send(host.event("window://shown", null));
    await until(async () => (await page.locator("input").first().inputValue()) === "", "the reset search");
    assert.deepEqual(page.errors, []);
    await page.done();
  });

  it("refuses the host operations left out of the permission set and lets the granted ones through", async () => {
    const host = new HostSide(granted, image);
    const page = await open(host);
    await until(async () => (await rows(page)) === host.clips.length, "the listed clips");
    const outcome = (command) =>
      page.evaluate(
        (c) => window.__VELLORIN_HOST__.invoke(c).then((value) => ({ value }), (error) => ({ error: String(error) })),
        command,
      );
    assert.deepEqual(await outcome("host:window.close"), { error: "Command host:window.close not allowed by ACL" });
    assert.deepEqual(await outcome("host:window.toggle_maximize"), { value: null });
    assert.deepEqual(page.errors, []);
    await page.done();
  });

  for (const [colorScheme, background] of [
    ["light", /kLightPageBackground = RGB\(0x([0-9a-f]{2}), 0x([0-9a-f]{2}), 0x([0-9a-f]{2})\)/],
    ["dark", /kDarkPageBackground = RGB\(0x([0-9a-f]{2}), 0x([0-9a-f]{2}), 0x([0-9a-f]{2})\)/],
  ])
    it(`answers the host's ask for its drawn word with its ${colorScheme} background, the one the window starts from`, async () => {
      const host = new HostSide(granted, image);
      const page = await open(host, { colorScheme });
      await until(() => host.signals.some((s) => s.signal === "ready"), "the ready word");
      await page.send([JSON.stringify({ drawn: 7 })]);
      await until(() => host.signals.some((s) => s.signal === "drawn"), "the drawn word");
      const drawn = host.signals.find((s) => s.signal === "drawn");
      const [, r, g, b] = (await source("src/backends/win32/page_background.cpp")).match(background);
      const expected = `rgb(${parseInt(r, 16)}, ${parseInt(g, 16)}, ${parseInt(b, 16)})`;
      assert.deepEqual(drawn, { signal: "drawn", frame: 7, background: expected });
      assert.equal(host.signals.find((s) => s.signal === "ready").background, expected);
      // The other theme: its background comes at once.
      const told = () => host.signals.filter((s) => s.signal === "background");
      const before = told().length;
      await page.emulateMedia({ colorScheme: colorScheme === "light" ? "dark" : "light" });
      await until(() => told().length > before, "the new background");
      assert.notEqual(told().at(-1).background, expected);
      assert.match(told().at(-1).background, /^rgb\(\d+, \d+, \d+\)$/);
      assert.deepEqual(page.errors, []);
      await page.done();
    });
});
