import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { settle, start, until } from "./harness.mjs";
import { sampleClips } from "./fixtures.mjs";

let app;
before(async () => {
  app = await start();
});
after(() => app.stop());

const isDark = (page) => page.evaluate(() => document.documentElement.classList.contains("dark"));
const header = (page) => page.locator("header").count();

describe("start", () => {
  it("asks for the settings and the paused flag together and stays empty until the settings come", async () => {
    const page = await app.open({ hold: ["get_settings"] }, { colorScheme: "dark" });
    await until(async () => (await page.calls("get_paused")).length, "get_paused");
    const sent = (await page.calls()).filter((c) => !["listen", "unlisten"].includes(c.command));
    assert.deepEqual(sent.map((c) => [c.command, c.args]), [
      ["get_settings", {}],
      ["get_paused", {}],
    ]);
    assert.equal(await header(page), 0);
    assert.equal(await isDark(page), true); // already follows the system before the settings
    await page.fake(() => window.__fake.release("get_settings"));
    await until(() => header(page), "header");
    assert.deepEqual(page.errors, []);
    await page.done();
  });

  it("stays empty when get_settings fails, and Escape still hides the window", async () => {
    const page = await app.open({ fail: { get_settings: "database is locked" } });
    await until(async () => (await page.calls("get_paused")).length, "get_paused");
    await settle();
    assert.equal(await header(page), 0);
    await page.keyboard.press("Escape");
    await until(async () => (await page.calls("hide_window")).length, "hide_window");
    await page.done();
  });
});

describe("theme", () => {
  const cases = [
    // theme, system scheme at start, after the system changes
    ["system", "light", [false, true]],
    ["system", "dark", [true, false]],
    ["light", "dark", [false, false]],
    ["dark", "light", [true, true]],
    ["sepia", "dark", [false, false]],
  ];
  for (const [theme, scheme, [first, then]] of cases) {
    it(`theme ${theme} on a ${scheme} system`, async () => {
      const page = await app.open({ settings: { theme } }, { colorScheme: scheme });
      await until(() => header(page), "header");
      assert.equal(await isDark(page), first);
      await page.emulateMedia({ colorScheme: scheme === "light" ? "dark" : "light" });
      if (then === first) {
        await settle(50);
        assert.equal(await isDark(page), then);
      } else {
        await until(async () => (await isDark(page)) === then, "the new look");
      }
      await page.done();
    });
  }

  it("switches the tokens with the class: dark hover is lighter, kind colours stay", async () => {
    const page = await app.open();
    await until(() => header(page), "header");
    const read = () =>
      page.evaluate(() => {
        const s = getComputedStyle(document.documentElement);
        return ["--brand-500", "--brand-600", "--kind-link", "--bg"].map((n) => s.getPropertyValue(n).trim());
      });
    const light = await read();
    await page.evaluate(() => document.documentElement.classList.add("dark"));
    const dark = await read();
    assert.deepEqual(light.slice(0, 2), ["#7c5cff", "#6a47f5"]);
    assert.deepEqual(dark.slice(0, 2), ["#8b70ff", "#9d86ff"]);
    assert.equal(light[2], dark[2]);
    assert.notEqual(light[3], dark[3]);
    await page.done();
  });
});

describe("base rules", () => {
  it("lets only inputs and the preview be selected, never scrolls the page, and honours reduced motion", async () => {
    const page = await app.open({ clips: sampleClips() }, { reducedMotion: "reduce" });
    await until(() => page.locator("section pre").count(), "preview");
    const look = await page.evaluate(() => {
      const css = (sel) => getComputedStyle(document.querySelector(sel));
      return {
        body: css("body").userSelect,
        footer: css("footer").userSelect,
        input: css("input").userSelect,
        preview: css("section pre").userSelect,
        overflow: css("body").overflow,
        font: css("body").fontFamily.split(",")[0],
        chipMotion: css("button.bg-brand-500").transitionDuration,
      };
    });
    assert.deepEqual(look, {
      body: "none",
      footer: "none",
      input: "text",
      preview: "text",
      overflow: "hidden",
      font: '"Inter Variable"',
      chipMotion: "0s",
    });
    await page.done();
  });

  it("gives every scrolling box thin --line thumbs on a transparent track, in both themes", async () => {
    for (const colorScheme of ["light", "dark"]) {
      const page = await app.open({ clips: sampleClips() }, { colorScheme });
      await until(() => page.locator("[data-index]").count(), "rows");
      const bars = await page.evaluate(() =>
        ["[data-index]", "section pre"].map((sel) => {
          const box = document.querySelector(sel).closest(".overflow-y-auto, .overflow-auto");
          const part = (p) => getComputedStyle(box, p);
          return {
            // WebKitGTK draws its own overlay scrollbar for any box with scrollbar-width set
            width: getComputedStyle(box).scrollbarWidth,
            bar: part("::-webkit-scrollbar").width,
            thumb: part("::-webkit-scrollbar-thumb").backgroundColor,
            track: part("::-webkit-scrollbar-track").backgroundColor,
          };
        }),
      );
      const line = colorScheme === "light" ? "rgb(228, 228, 236)" : "rgb(44, 44, 52)";
      const expected = { width: "auto", bar: "8px", thumb: line, track: "rgba(0, 0, 0, 0)" };
      assert.deepEqual(bars, [expected, expected], colorScheme);
      await page.done();
    }
  });

  it("turns ligatures off only in the monospace family", async () => {
    const page = await app.open({ clips: sampleClips() });
    await until(() => page.locator("section pre").count(), "preview");
    const ligatures = await page.evaluate(() => {
      const of = (el) => getComputedStyle(el).fontVariantLigatures;
      return {
        textPreview: of(document.querySelector("section pre")),
        keyCap: of(document.querySelector("footer kbd")),
        codeRow: of(document.querySelector("[data-index] .font-mono")),
      };
    });
    assert.deepEqual(ligatures, { textPreview: "normal", keyCap: "normal", codeRow: "none" });
    await page.done();
  });
});

describe("header and keys", () => {
  it("marks the header, the logo group and the spacer as self-only drag regions", async () => {
    const page = await app.open();
    await until(() => header(page), "header");
    const marked = await page.evaluate(() =>
      [...document.querySelectorAll("[data-vellorin-drag-region]")].map((el) => [
        el.tagName,
        el.getAttribute("data-vellorin-drag-region"),
        el.querySelector("button") !== null,
      ]),
    );
    assert.deepEqual(marked, [
      ["HEADER", "true", true],
      ["DIV", "true", false],
      ["DIV", "true", false],
    ]);
    const titles = await page.locator("nav button").evaluateAll((bs) => bs.map((b) => b.title));
    assert.deepEqual(titles, ["History (Ctrl+1)", "Snippets (Ctrl+2)", "Settings (Ctrl+3)"]);
    // the logo and the name let presses through to the marked group
    const pointer = await page.evaluate(() =>
      [...document.querySelectorAll("header [data-vellorin-drag-region] > *")].map((e) => getComputedStyle(e).pointerEvents),
    );
    assert.deepEqual(pointer, ["none", "none"]);
    await page.done();
  });

  it("Ctrl+2 from the search box opens Snippets and History comes back fresh", async () => {
    const page = await app.open({ clips: sampleClips() });
    await until(async () => (await page.calls("list_clips")).length, "list");
    await page.keyboard.type("fox");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Control+2");
    const historySearch = page.getByPlaceholder("Search your clipboard…");
    await until(async () => (await historySearch.count()) === 0, "history gone");
    assert.equal(await page.locator("nav button.bg-surface-2").textContent(), "Snippets");
    await page.keyboard.press("Control+1");
    await until(() => historySearch.count(), "history back");
    assert.equal(await historySearch.inputValue(), "");
    assert.equal(await page.locator("button.bg-brand-500").first().textContent(), "All");
    await page.done();
  });

  it("window://shown while Settings is open brings a fresh History view", async () => {
    const page = await app.open({ clips: sampleClips() });
    await until(() => header(page), "header");
    await page.getByRole("button", { name: "Settings" }).click();
    await until(async () => (await page.locator("input").count()) === 0, "settings shown");
    await page.send("window://shown");
    await until(() => page.locator("input").count(), "history shown");
    assert.equal(await page.locator("nav button.bg-surface-2").textContent(), "History");
    await page.done();
  });

  it("shows the paused pill until capture://paused says false, and asks to resume", async () => {
    const page = await app.open({ paused: true });
    const pill = page.getByRole("button", { name: /Paused/ });
    await until(() => pill.count(), "pill");
    assert.equal(await pill.getAttribute("title"), "Capture is paused — click to resume");
    await pill.click();
    await until(async () => (await page.calls("set_paused")).length, "set_paused");
    assert.deepEqual((await page.calls("set_paused")).map((c) => c.args), [{ paused: false }]);
    assert.equal(await pill.count(), 1);
    await page.send("capture://paused", false);
    await until(async () => (await pill.count()) === 0, "pill gone");
    await page.send("capture://paused", true);
    await until(() => pill.count(), "pill back");
    await page.getByRole("button", { name: "Close (Esc)" }).click();
    await until(async () => (await page.calls("hide_window")).length, "hide_window");
    await page.done();
  });
});
