import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { commands, settle, start, until } from "./harness.mjs";
import { sampleClips } from "./fixtures.mjs";

let app;
before(async () => {
  app = await start();
});
after(() => app.stop());

// Opens the History view and waits for the first list.
async function history(setup = { clips: sampleClips() }) {
  const page = await app.open(setup);
  await until(async () => (await page.calls("list_clips")).length, "first list_clips");
  await settle();
  return page;
}

const rowCount = (page) => page.locator("[data-index]").count();
const detailText = (page) => page.evaluate(() => document.querySelector("section pre")?.textContent ?? null);

describe("search", () => {
  it("sends one list_clips for three quick characters", async () => {
    const page = await history();
    await page.fake(() => (window.__fake.calls.length = 0));
    await page.keyboard.type("fox");
    await until(async () => (await page.calls("list_clips")).length, "list after typing");
    await settle(200);
    assert.deepEqual(await commands(page, "list_clips"), [{ query: "fox", filter: "all", limit: 200 }]);
    assert.equal(await rowCount(page), 1);
    await page.done();
  });

  it("Escape clears the search first and hides the window only when it is empty", async () => {
    const page = await history();
    await page.keyboard.type("fox");
    await page.keyboard.press("Escape");
    assert.equal(await page.locator("input").inputValue(), "");
    assert.equal((await page.calls("hide_window")).length, 0);
    await page.keyboard.press("Escape");
    await until(async () => (await page.calls("hide_window")).length, "hide_window");
    await page.done();
  });

  it("Delete edits inside the search text and deletes the clip with the caret at its end", async () => {
    const page = await history();
    await page.keyboard.type("fo");
    await until(async () => (await rowCount(page)) === 1, "one match");
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.press("Delete");
    assert.equal(await page.locator("input").inputValue(), "f");
    assert.equal((await page.calls("delete_clip")).length, 0);
    await page.keyboard.press("End");
    await settle();
    await page.keyboard.press("Delete");
    await until(async () => (await page.calls("delete_clip")).length, "delete_clip");
    assert.equal(await page.locator("input").inputValue(), "f");
    const [{ id }] = await commands(page, "delete_clip");
    assert.ok((await page.fake(() => window.__fake.clips.map((c) => c.id))).every((x) => x !== id));
    await page.done();
  });

  it("moves a typed character from a focused chip into the search box", async () => {
    const page = await history();
    await page.getByRole("button", { name: "Code" }).first().click();
    await page.keyboard.type("g");
    assert.equal(await page.locator("input").inputValue(), "g");
    assert.ok(await page.locator("input").evaluate((el) => el === document.activeElement));
    await page.done();
  });
});

describe("filter", () => {
  it("cycles with Tab and Shift+Tab and keeps the focus in the search box", async () => {
    const page = await history();
    const active = () => page.locator("button.bg-brand-500").first().textContent();
    const seen = [];
    for (let i = 0; i < 7; i++) {
      await page.keyboard.press("Tab");
      seen.push(await active());
    }
    assert.deepEqual(seen, ["Pinned", "Text", "Links", "Code", "Colors", "Images", "All"]);
    await page.keyboard.press("Shift+Tab");
    assert.equal(await active(), "Images");
    assert.ok(await page.locator("input").evaluate((el) => el === document.activeElement));
    await until(async () => (await commands(page, "list_clips")).at(-1).filter === "image", "image list");
    assert.equal(await rowCount(page), 1);
    await page.done();
  });

  it("takes the press that WebKitGTK reports for Shift+Tab (key Unidentified, code Tab) as Shift+Tab", async () => {
    const page = await history();
    const active = () => page.locator("button.bg-brand-500").first().textContent();
    const kept = await page.locator("input").evaluate((input) => {
      const press = new KeyboardEvent("keydown", { key: "Unidentified", code: "Tab", shiftKey: true, bubbles: true, cancelable: true });
      input.dispatchEvent(press);
      return press.defaultPrevented;
    });
    assert.equal(kept, true);
    assert.equal(await active(), "Images");
    await page.done();
  });

  it("a click on the active chip keeps the selection and sends nothing", async () => {
    const clips = sampleClips();
    const page = await history({ clips });
    await page.keyboard.press("ArrowDown");
    await until(async () => (await detailText(page)) === clips[1].content, "second row selected");
    const before = (await commands(page, "list_clips")).length;
    await page.getByRole("button", { name: "All", exact: true }).click();
    await settle();
    assert.equal(await detailText(page), clips[1].content);
    assert.equal((await commands(page, "list_clips")).length, before);
    await page.done();
  });
});

describe("list", () => {
  it("shows the empty states and the count", async () => {
    const empty = await history({ clips: [] });
    assert.equal(await empty.getByText("Your history is empty").count(), 1);
    assert.equal(await empty.getByText("Nothing selected").count(), 1);
    await empty.keyboard.type("  ");
    await until(() => empty.getByText("No matching clips").count(), "no matching clips for blanks");
    await empty.done();

    const one = await history({ clips: sampleClips().slice(0, 1) });
    assert.equal(await one.locator("footer").getByText(/items$/).textContent(), "1 items");
    await one.done();
  });

  it("before the first reply shows neither rows nor an empty state", async () => {
    const page = await app.open({ clips: [], hold: ["list_clips"] });
    await until(async () => (await page.fake(() => (window.__fake.hold.list_clips || []).length)) > 0, "held list");
    assert.equal(await page.getByText("Your history is empty").count(), 0);
    await page.fake(() => window.__fake.release("list_clips"));
    await until(() => page.getByText("Your history is empty").count(), "empty state");
    await page.done();
  });

  it("tells the host once that the page stands complete, when the first list has come or failed", async () => {
    const page = await app.open({ clips: sampleClips(), hold: ["list_clips"] });
    await until(async () => (await page.fake(() => (window.__fake.hold.list_clips || []).length)) > 0, "held list");
    await settle();
    assert.equal((await page.calls("ready")).length, 0);
    await page.fake(() => window.__fake.release("list_clips"));
    await until(async () => (await page.calls("ready")).length, "the page's word");
    await page.fake(() => window.__fake.holding.clear());
    await page.keyboard.type("fox");
    await until(async () => (await commands(page, "list_clips")).length === 2, "list after typing");
    await settle(200);
    assert.equal((await page.calls("ready")).length, 1);
    await page.done();

    const failed = await app.open({ clips: sampleClips(), fail: { list_clips: "database is locked" } });
    await until(async () => (await failed.calls("ready")).length, "the page's word after a failed list");
    await failed.done();
  });

  it("reloads on clips://changed with the current search and filter", async () => {
    const page = await history();
    await page.keyboard.type("o");
    await page.keyboard.press("Tab");
    await until(async () => (await commands(page, "list_clips")).at(-1).filter === "pinned", "pinned list");
    await page.fake(() => (window.__fake.calls.length = 0));
    await page.send("clips://changed");
    await until(async () => (await page.calls("list_clips")).length, "reload");
    assert.deepEqual(await commands(page, "list_clips"), [{ query: "o", filter: "pinned", limit: 200 }]);
    await page.done();
  });

  // The window is hidden: changes are noted, and one list is asked for when it is shown again,
  // by the reset itself when that changes the search or filter.
  for (const typed of ["", "o"]) {
    it(`while hidden reloads once on window://shown, not on each clips://changed (search "${typed}")`, async () => {
      const page = await history();
      if (typed) await page.keyboard.type(typed);
      await settle();
      await page.fake(() => {
        window.__fake.calls.length = 0;
        Object.defineProperty(document, "visibilityState", { configurable: true, get: () => "hidden" });
        window.__fake.clips.unshift({ ...window.__fake.clips[0], id: 99, content: "copied while hidden", preview: "copied while hidden" });
        for (let i = 0; i < 3; i++) window.__fake.emit("clips://changed", null);
      });
      await settle();
      assert.equal((await page.calls("list_clips")).length, 0);
      await page.fake(() => delete document.visibilityState);
      await page.send("window://shown");
      await until(() => page.getByText("copied while hidden").count(), "the clip copied while hidden");
      await settle(200);
      assert.deepEqual(await commands(page, "list_clips"), [{ query: "", filter: "all", limit: 200 }]);
      await page.send("clips://changed");
      await until(async () => (await page.calls("list_clips")).length === 2, "reload while shown");
      await page.done();
    });
  }

  it("window://shown resets search, filter and selection", async () => {
    const page = await history();
    await page.keyboard.type("e");
    await page.keyboard.press("Tab");
    await page.keyboard.press("ArrowDown");
    await page.locator("body").click({ position: { x: 600, y: 200 } });
    await page.send("window://shown");
    await until(async () => (await page.locator("input").inputValue()) === "", "search cleared");
    assert.equal(await page.locator("button.bg-brand-500").first().textContent(), "All");
    assert.ok(await page.locator("input").evaluate((el) => el === document.activeElement));
    await until(async () => (await detailText(page)) === sampleClips()[0].content, "first row selected");
    await page.done();
  });

  it("a selection move animates nothing but the rows' backgrounds", async () => {
    const clips = sampleClips();
    const page = await history({ clips });
    const running = () =>
      page.evaluate(() =>
        document
          .getAnimations()
          .filter((a) => a.playState === "running")
          .map((a) => `${a.transitionProperty ?? a.constructor.name} ${a.effect?.target?.dataset?.index ?? "?"}`)
          .sort(),
      );
    for (const [key, row] of [["ArrowDown", 1], ["ArrowDown", 2], ["ArrowUp", 1]]) {
      await page.keyboard.press(key);
      for (const a of await running()) assert.match(a, /^background-color \d+$/, `after ${key}`);
      assert.equal(await detailText(page), clips[row].content);
      assert.equal(await page.locator("[data-index].bg-brand-500\\/12").getAttribute("data-index"), String(row));
    }
    await page.done();
  });

  it("a held arrow ends on the row of its last repeat, with the search box's focus back at the release", async () => {
    const clips = Array.from({ length: 12 }, (_, i) => ({ ...sampleClips()[0], id: i + 1, content: `clip ${i}`, preview: `clip ${i}` }));
    const page = await history({ clips });
    const frameFocused = () => page.locator("label").evaluate((el) => el.matches(":focus-within"));
    await page.keyboard.down("ArrowDown"); // a press, then repeats
    for (let i = 0; i < 6; i++) await page.keyboard.down("ArrowDown");
    assert.ok(await frameFocused(), "the search box's frame keeps its focus look while the key is held");
    await page.keyboard.up("ArrowDown");
    assert.equal(await detailText(page), "clip 7");
    assert.ok(await page.locator("input").evaluate((el) => el === document.activeElement));
    await page.keyboard.down("ArrowUp");
    await page.keyboard.down("ArrowUp");
    await page.keyboard.up("ArrowUp");
    assert.equal(await detailText(page), "clip 5");
    await page.keyboard.type("x");
    assert.equal(await page.locator("input").inputValue(), "x");
    await page.done();
  });

  it("keeps the selected position when rows change, clamped to the last row", async () => {
    const clips = sampleClips();
    const page = await history({ clips });
    for (let i = 0; i < 6; i++) await page.keyboard.press("ArrowDown");
    assert.equal(await detailText(page), null); // row 7 is a colour clip, no text preview
    await page.keyboard.press("Delete"); // deletes the last row: the new last row is selected
    await until(async () => (await rowCount(page)) === 6, "six rows");
    await until(async () => (await detailText(page)) === clips[5].content, "new last row selected");

    // an empty reply keeps position 5; rows coming back select it again
    await page.fake(() => {
      window.__fake.saved = window.__fake.clips;
      window.__fake.clips = [];
      window.__fake.emit("clips://changed", null);
    });
    await until(() => page.getByText("Your history is empty").count(), "empty");
    await page.fake(() => {
      window.__fake.clips = window.__fake.saved.slice(0, 2);
      window.__fake.emit("clips://changed", null);
    });
    await until(async () => (await detailText(page)) === clips[1].content, "second of two rows selected");
    await page.done();
  });
});

describe("memory", () => {
  // Every reply is a new copy, as the host's are. A list that a newer one replaced must be
  // garbage, however the selected clip's detail was drawn: with clips of megabytes, each copy
  // kept alive is that much memory of the page's process for good.
  it("keeps no list alive once a newer one has replaced it", async () => {
    const page = await app.open({ clips: sampleClips().filter((c) => c.kind === "text"), hold: ["list_clips"] });
    await until(async () => (await page.fake(() => (window.__fake.hold.list_clips || []).length)) > 0, "first list");
    const listMiB = await page.fake(() => {
      const answer = window.__fake.answer.bind(window.__fake);
      let copy = 0;
      window.__fake.answer = (command, args) => {
        const result = answer(command, args);
        if (command !== "list_clips") return result;
        copy += 1;
        return result.map((c) => ({ ...c, content: `copy ${copy}: ${c.content}${" ".repeat(4 << 20)}` }));
      };
      window.__fake.holding.clear();
      window.__fake.release("list_clips");
      return window.__fake.clips.length * 4;
    });
    const cdp = await page.context().newCDPSession(page);
    const heapMiB = async () => {
      await cdp.send("HeapProfiler.collectGarbage");
      return (await cdp.send("Runtime.getHeapUsage")).usedSize / 2 ** 20;
    };
    const shownCopy = () => page.evaluate(() => document.querySelector("section pre")?.textContent.slice(0, 12).split(":")[0]);
    for (let copy = 1; copy <= 4; copy++) {
      if (copy > 1) await page.send("clips://changed");
      await until(async () => (await shownCopy()) === `copy ${copy}`, `copy ${copy} shown`);
    }
    await settle();
    const used = await heapMiB();
    assert.ok(used < 1.5 * listMiB, `${used.toFixed(0)} MiB in use with one list of ${listMiB} MiB`);
    await page.done();
  });
});

describe("using clips", () => {
  const cases = [
    { pasteOnSelect: true, key: "Enter", paste: true },
    { pasteOnSelect: true, key: "Shift+Enter", paste: false },
    { pasteOnSelect: false, key: "Enter", paste: false },
    { pasteOnSelect: false, key: "Shift+Enter", paste: false },
  ];
  for (const { pasteOnSelect, key, paste } of cases) {
    it(`${key} with pasteOnSelect ${pasteOnSelect} sends paste ${paste}`, async () => {
      const page = await history({ clips: sampleClips(), settings: { pasteOnSelect } });
      await page.keyboard.press("ArrowDown");
      await page.keyboard.press(key);
      await until(async () => (await page.calls("use_clip")).length, "use_clip");
      assert.deepEqual(await commands(page, "use_clip"), [{ id: 2, paste }]);
      await page.done();
    });
  }

  it("Enter with nothing selected does nothing and does not hide the window", async () => {
    const page = await history({ clips: [] });
    await page.keyboard.press("Enter");
    await settle();
    assert.equal((await page.calls("use_clip")).length, 0);
    assert.equal((await page.calls("hide_window")).length, 0);
    await page.done();
  });

  it("Ctrl+P pins and a double-click uses the row under the pointer", async () => {
    const page = await history();
    await page.keyboard.press("Control+p");
    await until(async () => (await page.calls("toggle_pin")).length, "toggle_pin");
    assert.deepEqual(await commands(page, "toggle_pin"), [{ id: 1 }]);
    await page.locator('[data-index="2"]').dblclick();
    await until(async () => (await page.calls("use_clip")).length, "use_clip");
    assert.deepEqual(await commands(page, "use_clip"), [{ id: 3, paste: true }]);
    await page.done();
  });
});

describe("clip detail", () => {
  const colour = (content) => ({ ...sampleClips()[3], content, preview: content });

  it("shows the colour forms that the canvas gives", async () => {
    const table = [
      ["#f00", ["Value", "#f00", "HEX", "#FF0000", "RGB", "rgb(255, 0, 0)"]],
      ["#7c5cff", ["Value", "#7c5cff", "HEX", "#7C5CFF", "RGB", "rgb(124, 92, 255)"]],
      ["rgb(124, 92, 255)", ["Value", "rgb(124, 92, 255)", "HEX", "#7C5CFF", "RGB", "rgb(124, 92, 255)"]],
      ["rgba(0, 0, 0, 0)", ["Value", "rgba(0, 0, 0, 0)", "HEX", "#000000", "RGB", "rgba(0, 0, 0, 0.00)"]],
      ["  #000001 ", ["Value", "#000001"]],
      ["not a colour", ["Value", "not a colour"]],
    ];
    const page = await history({ clips: table.map(([c], i) => ({ ...colour(c), id: i + 1 })) });
    for (const [content, expected] of table) {
      const forms = await page.locator("[data-color-forms] span").allTextContents();
      assert.deepEqual(forms, expected, content);
      await page.keyboard.press("ArrowDown");
    }
    await page.done();
  });

  it("lists the facts of text and image clips", async () => {
    const base = sampleClips();
    const clips = [
      { ...base[0], content: "a b", pinned: true, useCount: 1 },
      { ...base[5], content: "   ", useCount: 0 },
      { ...base[4], useCount: 2 },
    ];
    const page = await history({ clips });
    const facts = () => page.locator("dl").evaluate((dl) => [...dl.children].map((c) => c.textContent));
    let f = await facts();
    assert.deepEqual([f[2], f[3], f[6], f[7]], ["Size", "3 chars · 2 words", "Used", "once"]);
    assert.equal(await page.locator("section button", { hasText: /^Unpin/ }).count(), 1);
    await page.keyboard.press("ArrowDown");
    f = await facts();
    assert.deepEqual([f[3], f[7]], ["3 chars · 0 words", "0 times"]);
    assert.equal(await page.locator("section button", { hasText: /^Pin/ }).count(), 1);
    await page.keyboard.press("ArrowDown");
    f = await facts();
    assert.deepEqual([f[0], f[1], f[2], f[3], f[7]], ["Type", "Image", "Dimensions", "120 × 80", "2 times"]);
    await page.done();
  });

  it("opens links with their own scheme or with https:// in front", async () => {
    const link = sampleClips()[1];
    const page = await history({
      clips: [
        { ...link, id: 1, content: "HTTPS://Example.com/A" },
        { ...link, id: 2, content: "  example.org/path " },
      ],
    });
    await page.getByRole("button", { name: "Open in browser" }).click();
    await page.keyboard.press("ArrowDown");
    await page.getByRole("button", { name: "Open in browser" }).click();
    await until(async () => (await page.calls("host:opener.open_url")).length === 2, "two opens");
    assert.deepEqual(await commands(page, "host:opener.open_url"), [
      { url: "HTTPS://Example.com/A" },
      { url: "https://example.org/path" },
    ]);
    assert.equal((await page.calls("hide_window")).length, 0);
    await page.done();
  });
});

describe("the detail of a clip longer than the list carries", () => {
  const head = 4096; // the fake host's bound, as the back end's
  const long = (id, kind, content) => ({ ...sampleClips()[5], id, kind, content, preview: content.slice(0, 40) });
  const bigText = "word ".repeat(3000) + "last"; // 15,004 chars, 3,001 words
  const facts = (page) => page.locator("dl").evaluate((dl) => [...dl.children].map((c) => c.textContent));

  it("shows the head at once, then the whole text and its size once get_clip answers", async () => {
    const page = await history({ clips: [long(1, "text", bigText), { ...sampleClips()[0], id: 2 }], hold: ["get_clip"] });
    assert.equal(await detailText(page), bigText.slice(0, head));
    assert.deepEqual((await facts(page)).slice(2, 4), ["Size", ""]);
    assert.deepEqual(await commands(page, "get_clip"), [{ id: 1 }]);
    await page.fake(() => window.__fake.release("get_clip"));
    await until(async () => (await detailText(page)) === bigText, "the whole text");
    assert.deepEqual((await facts(page)).slice(2, 4), ["Size", "15,004 chars · 3,001 words"]);
    // A clip that the list carried whole needs no call.
    await page.keyboard.press("ArrowDown");
    await settle();
    assert.equal((await page.calls("get_clip")).length, 1);
    assert.deepEqual((await facts(page)).slice(2, 4), ["Size", "42 chars · 9 words"]);
    await page.done();
  });

  it("shows the clip selected last when an earlier reply comes late, and asks again after a failure", async () => {
    const a = "a ".repeat(3000);
    const b = "b ".repeat(3000);
    const page = await history({ clips: [long(1, "text", a), long(2, "text", b)], hold: ["get_clip"] });
    await page.keyboard.press("ArrowDown");
    await until(async () => (await page.calls("get_clip")).length === 2, "both asked for");
    await page.fake(() => window.__fake.release("get_clip"));
    await until(async () => (await detailText(page)) === b, "the second clip whole");
    await settle();
    assert.equal(await detailText(page), b);

    await page.fake(() => {
      window.__fake.holding.clear();
      window.__fake.fail.get_clip = "Clip not found";
    });
    await page.keyboard.press("ArrowUp");
    await until(async () => (await page.calls("get_clip")).length === 3, "asked for the first again");
    await settle();
    assert.equal(await detailText(page), a.slice(0, head));
    assert.deepEqual((await facts(page)).slice(2, 4), ["Size", ""]);
    await page.fake(() => delete window.__fake.fail.get_clip);
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowUp");
    await until(async () => (await detailText(page)) === a, "the first clip whole after the retry");
    await page.done();
  });

  it("offers a long link's browser button once the whole link is there, and its actions at once", async () => {
    const address = "https://example.com/?q=" + "x".repeat(5000);
    const page = await history({ clips: [long(1, "link", address)], hold: ["get_clip"] });
    const open = page.getByRole("button", { name: "Open in browser" });
    assert.equal(await open.count(), 0);
    await page.locator("section button", { hasText: /^Pin/ }).click();
    await until(async () => (await page.calls("toggle_pin")).length, "toggle_pin while the clip is on its way");
    assert.deepEqual(await commands(page, "toggle_pin"), [{ id: 1 }]);
    await page.fake(() => window.__fake.release("get_clip"));
    await open.click();
    await until(async () => (await page.calls("host:opener.open_url")).length, "open_url");
    assert.deepEqual(await commands(page, "host:opener.open_url"), [{ url: address }]);
    await page.keyboard.press("Enter");
    await until(async () => (await page.calls("use_clip")).length, "use_clip");
    assert.deepEqual(await commands(page, "use_clip"), [{ id: 1, paste: true }]);
    await page.done();
  });
});

describe("images", () => {
  it("asks once per picture, keeps the previous one until the next is ready, and retries a failure", async () => {
    const base = sampleClips()[4];
    const clips = [1, 2, 3].map((id) => ({ ...base, id }));
    const page = await app.open({ clips, hold: ["get_clip_image"], brokenImages: [2] });
    const requested = async () => (await commands(page, "get_clip_image")).map((a) => a.id);
    const preview = page.locator("section img");
    const previewSrc = () => page.evaluate(() => document.querySelector("section img")?.src ?? null);

    // three rows and the detail of clip 1: one request per id
    await until(async () => (await requested()).length === 3, "three requests");
    await page.fake(() => window.__fake.release("get_clip_image"));
    await until(() => preview.count(), "preview picture");
    await until(async () => (await page.locator("[data-index] img").count()) === 2, "two row pictures");
    assert.deepEqual(await requested(), [1, 2, 3]);
    const first = await previewSrc();

    // clip 2 failed before, so showing it asks again; clip 1 stays until that answer
    await page.keyboard.press("ArrowDown");
    await until(async () => (await requested()).length === 4, "retry of clip 2");
    assert.equal(await previewSrc(), first);
    await page.fake(() => window.__fake.release("get_clip_image"));
    await until(async () => (await previewSrc()) === null, "placeholder after the failure");

    // clip 3 was loaded by its row: no further request
    await page.keyboard.press("ArrowDown");
    await until(async () => (await previewSrc()) !== null, "clip 3 shown");
    assert.deepEqual(await requested(), [1, 2, 3, 2]);
    await page.done();
  });
});

describe("the pointer", () => {
  const clips = Array.from({ length: 40 }, (_, i) => ({ ...sampleClips()[5], id: i + 1, content: `clip ${i}`, preview: `clip ${i}` }));
  const selected = async (page) => Number((await detailText(page)).split(" ")[1]);
  // The engine's own move after the page moved under a still pointer: where the last one was.
  const engineMove = (page) =>
    page.evaluate(() => {
      const { clientX, clientY, screenX, screenY } = window.__lastMove;
      const at = document.elementFromPoint(clientX, clientY);
      at.dispatchEvent(new MouseEvent("mousemove", { bubbles: true, clientX, clientY, screenX, screenY }));
    });

  // The pointer rests on row 2 and selects it; ArrowDown selects row 3; then the list moves under
  // the still pointer.
  const cases = [
    ["a wheel scroll", (page) => page.mouse.wheel(0, 3 * 44), 3],
    ["a keyboard scroll", async (page) => { for (let i = 0; i < 12; i++) await page.keyboard.press("ArrowDown"); }, 15],
    ["a list reload", (page) => page.send("clips://changed"), 3],
  ];
  for (const [name, moveList, expected] of cases) {
    it(`selects nothing in ${name} under a still pointer, and the row under it once it moves`, async () => {
      const page = await history({ clips });
      await page.evaluate(() => document.addEventListener("mousemove", (e) => (window.__lastMove = e), true));
      const row = await page.locator('[data-index="2"]').boundingBox();
      await page.mouse.move(row.x + 40, row.y + 20, { steps: 2 });
      await until(async () => (await selected(page)) === 2, "row 2 under the pointer");
      await page.keyboard.press("ArrowDown");
      await moveList(page);
      await settle();
      await engineMove(page);
      await settle();
      assert.equal(await selected(page), expected);
      await page.mouse.move(row.x + 40, row.y + 24);
      const under = await page.evaluate(({ x, y }) => Number(document.elementFromPoint(x, y).closest("[data-index]").dataset.index), { x: row.x + 40, y: row.y + 24 });
      await until(async () => (await selected(page)) === under, "the row under the moved pointer");
      await page.done();
    });
  }

  it("entering the window when it is shown selects nothing", async () => {
    const page = await history({ clips });
    await page.evaluate(() => document.addEventListener("mousemove", (e) => (window.__lastMove = e), true));
    const row = await page.locator('[data-index="4"]').boundingBox();
    await page.mouse.move(row.x + 40, row.y + 20, { steps: 2 });
    await until(async () => (await selected(page)) === 4, "row 4 under the pointer");
    await page.send("window://shown");
    await until(async () => (await selected(page)) === 0, "first row after the show");
    await page.evaluate(() => {
      const { clientX, clientY } = window.__lastMove;
      const at = document.elementFromPoint(clientX, clientY);
      at.dispatchEvent(new MouseEvent("mousemove", { bubbles: true, clientX, clientY, screenX: 700, screenY: 300 }));
    });
    await settle();
    assert.equal(await selected(page), 0);
    await page.done();
  });
});

describe("the detail's scroll", () => {
  it("shows another selected clip from its top", async () => {
    const lines = (n) => Array.from({ length: 300 }, (_, i) => `clip ${n} line ${i}`).join("\n");
    const clips = [1, 2].map((id) => ({ ...sampleClips()[5], id, content: lines(id), preview: `clip ${id}` }));
    const page = await history({ clips });
    const scroller = page.locator("section pre").locator("xpath=..");
    for (const key of ["ArrowDown", "ArrowUp"]) {
      await scroller.evaluate((el) => (el.scrollTop = el.scrollHeight));
      assert.ok((await scroller.evaluate((el) => el.scrollTop)) > 1000);
      await page.keyboard.press(key);
      await until(async () => (await detailText(page)) === clips[key === "ArrowDown" ? 1 : 0].content, `clip after ${key}`);
      assert.equal(await scroller.evaluate((el) => el.scrollTop), 0, key);
    }
    await page.done();
  });
});

describe("a text longer than a piece", () => {
  // A text of `fill` with `feature` placed so that its code unit `split` falls where the detail
  // first cuts a text without line breaks: after 4 KiB, 16 KiB and 20 KiB.
  const cuts = [4096, 16384, 20480];
  const placed = (fill, feature, split, tail) => {
    let text = "";
    for (const at of cuts) {
      const length = at - split - text.length;
      text += fill.repeat(Math.ceil(length / fill.length)).slice(0, length) + feature;
    }
    return text + tail;
  };
  const texts = [
    ["a word at the cuts", placed("wwwwwwwww ", "abcdSPLITWORDefgh ", 4, "tail ".repeat(400))],
    ["a combining accent at the cuts", placed("p", "e\u0301PIECECOMB", 1, "p".repeat(2000))],
    ["a flag at the cuts", placed("f", "🇩🇪PIECEFLAG", 2, "f".repeat(2000))],
    ["code, words at every cut", "let x = 1; ".repeat(6000), "code"],
  ];
  const clip = (content, kind = "text") => ({ ...sampleClips()[5], id: 1, kind, content, preview: content.slice(0, 40) });

  // Where each code unit of the detail's text is drawn, from `from` up to `to`, relative to the
  // text's left edge and to the first of them (the pieces out of view stand in with a guess of
  // their height); and the same for the text drawn whole in one element of the same look and
  // width. With `show`, the detail is first scrolled to where the whole text draws `from`.
  const places = (page, from, to, show) =>
    page.evaluate(
      async ({ from, to, show }) => {
        const pre = document.querySelector("section pre");
        const whole = document.createElement("pre");
        whole.className = pre.className;
        whole.style.cssText = `position: absolute; left: 0; top: 0; visibility: hidden; width: ${pre.clientWidth}px`;
        whole.textContent = pre.textContent;
        pre.parentElement.append(whole);
        const at = (root, offset) => {
          const walk = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
          for (let node = walk.nextNode(); node; node = walk.nextNode()) {
            if (offset < node.length) return [node, offset];
            offset -= node.length;
          }
        };
        const box = (root, i) => {
          const [node, offset] = at(root, i);
          const range = document.createRange();
          range.setStart(node, offset);
          range.setEnd(node, offset + 1);
          return range.getClientRects()[0];
        };
        const place = (root, i) => {
          const r = box(root, i);
          const left = root.getBoundingClientRect().left;
          return r ? `${i}: ${Math.round(r.left - left)},${Math.round(r.top - box(root, from).top)}` : `${i}: none`;
        };
        if (show) {
          pre.parentElement.scrollTop = box(whole, from).top - whole.getBoundingClientRect().top - 60;
          await new Promise((r) => setTimeout(r, 300));
        }
        const result = { shown: [], whole: [] };
        for (let i = from; i < to; i++) {
          result.shown.push(place(pre, i));
          result.whole.push(place(whole, i));
        }
        whole.remove();
        return result;
      },
      { from, to, show },
    );

  for (const [name, content, kind] of texts) {
    it(`draws ${name} as the whole text would`, async () => {
      const page = await history({ clips: [clip(content, kind)] });
      await until(async () => (await detailText(page)) === content, "the whole text");
      // Every drawn line around each cut, brought into view in turn.
      for (const cut of cuts) {
        const { shown, whole } = await places(page, cut - 300, cut + 300, true);
        assert.deepEqual(shown, whole, `around ${cut}`);
      }
      // Straight to the end: every piece before it is settled first.
      const scroller = page.locator("section pre").locator("xpath=..");
      await scroller.evaluate((el) => (el.scrollTop = el.scrollHeight));
      await settle(300);
      const end = await places(page, content.length - 800, content.length, false);
      assert.deepEqual(end.shown, end.whole, "at the end");
      await page.done();
    });
  }

  it("copies a selection across the cuts exactly", async () => {
    const [, content] = texts[0];
    const page = await history({ clips: [clip(content)] });
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"], { origin: app.origin });
    await until(async () => (await detailText(page)) === content, "the whole text");
    const copy = async () => {
      await page.keyboard.press("Control+c");
      return page.evaluate(() => navigator.clipboard.readText());
    };
    // Around each cut, in view as a drag would select it.
    for (const cut of cuts) {
      await places(page, cut - 100, cut - 99, true);
      await page.evaluate((cut) => {
        const pre = document.querySelector("section pre");
        const at = (offset) => {
          const walk = document.createTreeWalker(pre, NodeFilter.SHOW_TEXT);
          for (let node = walk.nextNode(); node; node = walk.nextNode()) {
            if (offset < node.length) return [node, offset];
            offset -= node.length;
          }
        };
        getSelection().setBaseAndExtent(...at(cut - 100), ...at(cut + 100));
      }, cut);
      assert.equal(await copy(), content.slice(cut - 100, cut + 100), `around ${cut}`);
    }
    // All of it, as Ctrl+A selects it once the search box has let go of the focus.
    await page.locator("section pre").click();
    await page.keyboard.press("Control+a");
    assert.equal(await copy(), content);
    await page.done();
  });
});
