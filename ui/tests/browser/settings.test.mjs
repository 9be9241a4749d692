import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { commands, count, settle, start, until } from "./harness.mjs";

let app;
before(async () => {
  app = await start();
});
after(() => app.stop());


const defaults = { historyLimit: 500, launchAtLogin: false, theme: "system", pasteOnSelect: true, captureImages: true };

async function settingsView(setup = {}, options = {}) {
  const page = await app.open(setup, options);
  await until(() => page.locator("header").count(), "header");
  await page.keyboard.press("Control+3");
  await until(() => page.getByText("Keep the last").count(), "settings view");
  return page;
}

const toggle = (page, name) => page.getByRole("switch", { name });
const limitList = (page) => page.locator("select");

describe("layout", () => {
  it("shows the three sections and their rows in order", async () => {
    const page = await settingsView();
    const sections = await page.locator("main section").evaluateAll((ss) =>
      ss.map((s) => ({
        title: s.querySelector("h2").textContent,
        shown: getComputedStyle(s.querySelector("h2")).textTransform,
        rows: [...s.querySelector("h2").nextElementSibling.children].map((row) => {
          const [label, hint] = row.firstElementChild.children;
          return [label.textContent, hint?.textContent ?? null];
        }),
      })),
    );
    assert.deepEqual(sections, [
      {
        title: "General",
        shown: "uppercase",
        rows: [
          ["Open Vellorin", "Global shortcut, works from any app."],
          ["Paste on select", "Enter pastes into the previous app. When off, it only copies."],
          ["Launch at login", "Start Vellorin quietly in the tray."],
          ["Appearance", null],
        ],
      },
      {
        title: "History",
        shown: "uppercase",
        rows: [
          ["Capture clipboard", "Pause when copying sensitive data."],
          ["Capture images", null],
          ["Keep the last", "Pinned items are never removed."],
          ["Clear history", "Deletes everything except pinned items."],
        ],
      },
      {
        title: "About",
        shown: "uppercase",
        rows: [["Vellorin 0.1.0", "Everything stays on this computer. No account, no tracking."]],
      },
    ]);
    assert.deepEqual(await page.locator("main kbd").allTextContents(), ["Ctrl", "Shift", "V"]);
    assert.deepEqual(await limitList(page).locator("option").allTextContents(), [
      "100 items",
      "250 items",
      "500 items",
      "1,000 items",
      "5,000 items",
    ]);
    assert.equal(await limitList(page).inputValue(), "500");
    assert.equal(await count(page, "save_settings"), 0);
    await page.done();
  });
});

describe("drop-down list look", () => {
  it("draws its own --surface fill and small arrow in both themes, not the native control's", async () => {
    for (const [colorScheme, surface] of [
      ["light", "rgb(255, 255, 255)"],
      ["dark", "rgb(24, 24, 28)"],
    ]) {
      const page = await settingsView({}, { colorScheme });
      const look = await limitList(page).evaluate((list) => {
        const arrow = getComputedStyle(list.parentElement, "::after");
        const box = list.getBoundingClientRect();
        return {
          // WebKitGTK paints its grey fill and large arrow over a native-looking list
          appearance: getComputedStyle(list).appearance,
          fill: getComputedStyle(list).backgroundColor,
          arrow: [arrow.content, arrow.width, arrow.height, arrow.pointerEvents],
          arrowInside: list.parentElement.getBoundingClientRect().right === box.right,
          textRoom: getComputedStyle(list).paddingRight,
        };
      });
      assert.deepEqual(
        look,
        { appearance: "none", fill: surface, arrow: ['""', "6px", "6px", "none"], arrowInside: true, textRoom: "28px" },
        colorScheme,
      );
      await page.done();
    }
  });
});

describe("changes", () => {
  it("each control sends the whole record with its one key replaced", async () => {
    const cases = [
      [(p) => toggle(p, "Paste on select").click(), { pasteOnSelect: false }],
      [(p) => toggle(p, "Launch at login").click(), { launchAtLogin: true }],
      [(p) => toggle(p, "Capture images").click(), { captureImages: false }],
      [(p) => p.getByRole("button", { name: "Dark", exact: true }).click(), { theme: "dark" }],
      [(p) => p.getByRole("button", { name: "System", exact: true }).click(), {}], // already chosen: sent again
      [(p) => limitList(p).selectOption("5000"), { historyLimit: 5000 }],
    ];
    for (const [act, changed] of cases) {
      const page = await settingsView();
      await act(page);
      await until(() => count(page, "save_settings"), "save_settings");
      assert.deepEqual(await commands(page, "save_settings"), [{ settings: { ...defaults, ...changed } }]);
      await page.done();
    }
  });

  it("quick changes build on each other, and each shows at once", async () => {
    const page = await settingsView({ hold: ["save_settings"] });
    await toggle(page, "Paste on select").click();
    await page.getByRole("button", { name: "Dark", exact: true }).click();
    assert.equal(await toggle(page, "Paste on select").getAttribute("aria-checked"), "false");
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains("dark")), true);
    assert.deepEqual(
      (await commands(page, "save_settings")).map((a) => a.settings),
      [
        { ...defaults, pasteOnSelect: false },
        { ...defaults, pasteOnSelect: false, theme: "dark" },
      ],
    );
    await page.done();
  });

  it("a stored limit that is not offered shows the first entry and sends nothing until another is picked", async () => {
    const page = await settingsView({ settings: { historyLimit: 300 } });
    assert.equal(await limitList(page).inputValue(), "100");
    await limitList(page).selectOption("100");
    await settle(50);
    assert.equal(await count(page, "save_settings"), 0);
    assert.equal(await page.fake(() => window.__fake.settings.historyLimit), 300);
    await limitList(page).selectOption("250");
    await until(() => count(page, "save_settings"), "save_settings");
    assert.deepEqual(await commands(page, "save_settings"), [{ settings: { ...defaults, historyLimit: 250 } }]);
    await page.done();
  });

  it("the capture switch sends set_paused and moves only when capture://paused arrives", async () => {
    const page = await settingsView();
    const capture = toggle(page, "Capture clipboard");
    const pill = page.getByRole("button", { name: /Paused/ });
    assert.equal(await capture.getAttribute("aria-checked"), "true");
    await capture.click();
    await until(() => count(page, "set_paused"), "set_paused");
    assert.deepEqual(await commands(page, "set_paused"), [{ paused: true }]);
    assert.equal(await capture.getAttribute("aria-checked"), "true");
    assert.equal(await pill.count(), 0);
    await page.send("capture://paused", true);
    await until(() => pill.count(), "paused pill");
    assert.equal(await capture.getAttribute("aria-checked"), "false");
    await capture.click();
    await until(async () => (await count(page, "set_paused")) === 2, "second set_paused");
    assert.deepEqual((await commands(page, "set_paused")).at(-1), { paused: false });
    assert.equal(await count(page, "save_settings"), 0);
    await page.done();
  });
});

describe("clear history and quit", () => {
  it("asks before clearing; two presses of Yes, clear send two requests and the first reply closes it", async () => {
    const clips = [
      { id: 1, pinned: true },
      { id: 2, pinned: false },
    ].map((c) => ({ ...c, kind: "text", content: `clip ${c.id}`, preview: `clip ${c.id}`, createdAt: 0, lastUsedAt: 0, useCount: 0 }));
    const page = await settingsView({ clips, hold: ["clear_history"] });
    const button = (name) => page.getByRole("button", { name, exact: true });
    await button("Clear…").click();
    await button("Cancel").click();
    assert.equal(await button("Yes, clear").count(), 0);
    await button("Clear…").click();
    await button("Yes, clear").click();
    await button("Yes, clear").click();
    assert.equal(await count(page, "clear_history"), 2);
    assert.equal(await button("Yes, clear").count(), 1);
    await page.fake(() => window.__fake.release("clear_history"));
    await until(async () => (await button("Clear…").count()) === 1, "confirmation closed");
    assert.deepEqual(await page.fake(() => window.__fake.clips.map((c) => c.id)), [1]);
    await page.done();
  });

  it("a failed clear leaves the confirmation open; leaving the view closes it", async () => {
    const page = await settingsView({ fail: { clear_history: "database is locked" } });
    const button = (name) => page.getByRole("button", { name, exact: true });
    await button("Clear…").click();
    await button("Yes, clear").click();
    await until(() => count(page, "clear_history"), "clear_history");
    await settle(50);
    assert.equal(await button("Yes, clear").count(), 1);
    await page.keyboard.press("Control+1");
    await page.keyboard.press("Control+3");
    await until(() => button("Clear…").count(), "Clear… again");
    await page.done();
  });

  it("Quit sends quit_app and Escape hides the window", async () => {
    const page = await settingsView();
    await page.getByRole("button", { name: "Quit Vellorin" }).click();
    await until(() => count(page, "quit_app"), "quit_app");
    await page.keyboard.press("Escape");
    await until(() => count(page, "hide_window"), "hide_window");
    await page.done();
  });
});
