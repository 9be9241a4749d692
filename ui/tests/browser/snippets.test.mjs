import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { commands, count, settle, start, until } from "./harness.mjs";
import { sampleSnippets } from "./fixtures.mjs";

let app;
before(async () => {
  app = await start();
});
after(() => app.stop());


// Opens the Snippets view and waits for its first list.
async function snippets(setup = { snippets: sampleSnippets() }, { wait = true } = {}) {
  const page = await app.open(setup);
  await until(() => page.locator("header").count(), "header");
  await page.keyboard.press("Control+2");
  await until(() => count(page, "list_snippets"), "first list_snippets");
  if (wait) await settle();
  return page;
}

const titles = (page) => page.locator("button[data-index] .font-medium").allTextContents();
const marked = (page) =>
  page.locator("button[data-index]").evaluateAll((bs) => bs.findIndex((b) => b.classList.contains("bg-brand-500/12")));
const editorTitle = (page) => page.getByPlaceholder("Title").inputValue();
const search = (page) => page.getByPlaceholder("Search snippets…");
const hasButton = async (page, name) => (await page.getByRole("button", { name, exact: true }).count()) > 0;
const newRow = (page) => page.getByText("New snippet", { exact: true }).count();

describe("list and search", () => {
  it("shows title, keyword chip and the content's first line, and sends a request per keystroke", async () => {
    const page = await snippets();
    assert.deepEqual(await titles(page), ["Email signature", "Meeting follow-up", "Console log", "Address"]);
    const lines = await page.locator("button[data-index]").evaluateAll((bs) =>
      bs.map((b) => [...b.querySelectorAll(":scope > span")].map((s) => s.textContent)),
    );
    assert.deepEqual(lines.map((l) => l.slice(-2)), [
      ["Email signature;sig", "Best regards,"],
      ["Meeting follow-up;fu", "Thanks for the call today. As promised, here are the notes."],
      ["Console log", "console.log(JSON.stringify(value, null, 2));"],
      ["Address;addr", ""], // content starting with a line feed
    ]);
    const chipFont = await page.locator("button[data-index] .kbd").first().evaluate((el) => getComputedStyle(el).fontFamily);
    assert.match(chipFont, /^ui-monospace/);
    assert.equal(await marked(page), 0);
    assert.equal(await editorTitle(page), "Email signature");
    assert.ok(await search(page).evaluate((el) => el === document.activeElement));

    await page.keyboard.type("fu ");
    await until(async () => (await commands(page, "list_snippets")).length === 4, "a request per character");
    assert.deepEqual(
      (await commands(page, "list_snippets")).map((a) => a.query),
      ["", "f", "fu", "fu "],
    );
    await until(async () => (await titles(page)).length === 1, "one match");
    assert.deepEqual(await titles(page), ["Meeting follow-up"]);

    await page.keyboard.type("zz");
    await until(() => page.getByText("No matching snippets").count(), "no match");
    assert.equal(await page.getByText("Try another search.").count(), 1);
    await page.done();
  });

  it("shows the empty state without snippets, and Ctrl+N opens the editor there", async () => {
    const page = await app.open({ snippets: [] });
    await until(() => page.locator("header").count(), "header");
    await page.keyboard.press("Control+2");
    await until(() => page.getByText("No snippets yet").count(), "empty state");
    const hint = await page.getByText(/^Save text you type often/).textContent();
    assert.equal(hint, "Save text you type often — signatures, replies, code. Press Ctrl N to create one.");
    assert.equal(await page.locator("textarea").count(), 0);
    // the editor appears for a new snippet, its title focused once it is there
    await page.keyboard.press("Control+n");
    await until(() => page.getByPlaceholder("Title").evaluate((el) => el === document.activeElement), "title focused");
    assert.equal(await newRow(page), 1);
    await page.done();
  });

  it("shows the empty state until the first list arrives, and ArrowDown before it leaves row 0 selected", async () => {
    const page = await app.open({ snippets: sampleSnippets(), hold: ["list_snippets"] });
    await until(() => page.locator("header").count(), "header");
    await page.keyboard.press("Control+2");
    await until(async () => (await page.fake(() => (window.__fake.hold.list_snippets || []).length)) > 0, "held list");
    assert.equal(await page.getByText("No snippets yet").count(), 1);
    await page.keyboard.press("ArrowDown");
    await page.keyboard.press("ArrowDown");
    await page.fake(() => window.__fake.release("list_snippets"));
    await until(async () => (await marked(page)) === 0, "first row selected");
    assert.equal(await editorTitle(page), "Email signature");
    await page.done();
  });

  it("arrows move the selection and drop the working copy, also at either end", async () => {
    const page = await snippets();
    await page.getByPlaceholder("Title").fill("Changed");
    assert.equal(await hasButton(page, "Cancel"), true);
    await page.locator("button[data-index]").first().focus();
    await page.keyboard.press("ArrowUp"); // already at the top
    assert.equal(await hasButton(page, "Cancel"), false);
    assert.equal(await editorTitle(page), "Email signature");
    for (let i = 0; i < 5; i++) await page.keyboard.press("ArrowDown");
    assert.equal(await marked(page), 3);
    // inside the content field arrows are the field's own
    await page.locator("textarea").click();
    await page.keyboard.press("ArrowUp");
    assert.equal(await marked(page), 3);
    await page.done();
  });

  it("a row focused from the keyboard shows its whole focus ring inside the scrolling list", async () => {
    const page = await snippets();
    await page.keyboard.press("Tab"); // search box -> new-snippet button
    await page.keyboard.press("Tab"); // -> the first row
    const fit = await page.evaluate(() => {
      const row = document.activeElement;
      const list = row.parentElement.getBoundingClientRect();
      const box = row.getBoundingClientRect();
      const style = getComputedStyle(row);
      const reach = parseFloat(style.outlineOffset) + parseFloat(style.outlineWidth);
      return {
        row: row.dataset.index,
        ring: [style.outlineStyle, style.outlineWidth, style.outlineOffset],
        inside: box.top - reach >= list.top && box.left - reach >= list.left && box.right + reach <= list.right,
        belowSearch: box.top - document.querySelector("label").getBoundingClientRect().bottom,
      };
    });
    assert.deepEqual(fit, { row: "0", ring: ["solid", "2px", "2px"], inside: true, belowSearch: 8 });
    await page.done();
  });
});

describe("editing and saving", () => {
  it("keeps white space out of the keyword, typed or pasted, and a blank-only change still makes a working copy", async () => {
    const page = await snippets();
    const keyword = page.getByPlaceholder(";keyword");
    await keyword.click();
    await page.keyboard.press("End");
    await page.keyboard.type(" ");
    assert.equal(await keyword.inputValue(), ";sig");
    // a working copy now exists, equal to the snippet: not dirty, but Escape drops it
    assert.equal(await hasButton(page, "Paste ⏎"), true);
    await page.keyboard.press("Escape");
    assert.equal(await count(page, "hide_window"), 0);

    await page.keyboard.press("Home");
    await page.keyboard.press("ArrowRight");
    await page.keyboard.type("a b");
    assert.equal(await keyword.inputValue(), ";absig");
    await page.keyboard.type("c"); // the caret stayed where the typing was
    assert.equal(await keyword.inputValue(), ";abcsig");
    await keyword.fill("");
    await page.keyboard.insertText(" x \n\ty\u00a0z\u2028 ");
    assert.equal(await keyword.inputValue(), "xyz");
    await page.done();
  });

  it("a blank title shows the back end's message, keeps the working copy, and the next edit clears it", async () => {
    const page = await snippets();
    await page.keyboard.press("Control+n");
    await until(() => page.getByPlaceholder("Title").evaluate((el) => el === document.activeElement), "title focused");
    await page.keyboard.type("   ");
    await page.locator("textarea").fill("Some text");
    await page.keyboard.press("Control+s");
    const message = page.getByText("A snippet needs a title and some content");
    await until(() => message.count(), "error text");
    assert.equal(await newRow(page), 1);
    assert.equal(await page.locator("textarea").inputValue(), "Some text");
    assert.equal(await count(page, "list_snippets"), 1); // no reload after a failed save
    assert.deepEqual(await commands(page, "save_snippet"), [{ input: { title: "   ", keyword: "", content: "Some text" } }]);
    await page.keyboard.type("!");
    assert.equal(await message.count(), 0);
    await page.done();
  });

  it("a new snippet is stored, the list reloaded and the stored row selected", async () => {
    const page = await snippets();
    await page.getByRole("button", { name: "New snippet (Ctrl+N)" }).click();
    assert.equal(await hasButton(page, "Delete snippet"), false);
    assert.equal(await marked(page), -1);
    await until(() => page.getByPlaceholder("Title").evaluate((el) => el === document.activeElement), "title focused");
    await page.keyboard.type("Zed");
    await page.getByPlaceholder(";keyword").fill(";z");
    await page.locator("textarea").fill("Zed's text");
    await page.getByRole("button", { name: /^Save/ }).click();
    await until(async () => (await newRow(page)) === 0, "working copy dropped");
    // useCount 0 and the newest: before Address, after the used ones
    assert.deepEqual(await titles(page), ["Email signature", "Meeting follow-up", "Console log", "Zed", "Address"]);
    assert.equal(await marked(page), 3);
    assert.equal(await editorTitle(page), "Zed");
    assert.equal(await hasButton(page, "Paste ⏎"), true);
    await page.done();
  });

  it("an edit that no longer matches the search is stored and row 0 selected; the reload uses the search of the save's start", async () => {
    const page = await snippets({ snippets: sampleSnippets(), hold: ["save_snippet"] });
    await page.keyboard.type("e");
    await until(async () => (await titles(page)).length === 4, "all four match e");
    await page.keyboard.press("ArrowDown");
    assert.equal(await editorTitle(page), "Meeting follow-up");
    await page.getByPlaceholder("Title").fill("Call");
    await page.getByPlaceholder(";keyword").fill(";c");
    await page.locator("textarea").fill("Thanks, talk soon.");
    await page.keyboard.press("Control+s");
    await until(() => count(page, "save_snippet"), "save sent");
    const [{ input }] = await commands(page, "save_snippet");
    assert.equal(input.id, 2);
    assert.equal(input.useCount, 2); // the whole record travels along

    await search(page).click();
    await page.keyboard.type("x"); // selects row 0 and searches "ex" while the save is pending
    await until(async () => (await commands(page, "list_snippets")).at(-1).query === "ex", "ex search");
    await page.fake(() => window.__fake.release("save_snippet"));
    await until(async () => (await commands(page, "list_snippets")).at(-1).query === "e", "reload with e");
    await until(async () => (await titles(page)).length === 3, "reloaded list");
    assert.deepEqual(await titles(page), ["Email signature", "Console log", "Address"]);
    assert.equal(await marked(page), 0);
    assert.equal(await hasButton(page, "Cancel"), false);
    const stored = await page.fake(() => window.__fake.snippets.find((s) => s.id === 2));
    assert.deepEqual([stored.title, stored.keyword, stored.content], ["Call", ";c", "Thanks, talk soon."]);
    await page.done();
  });

  it("a save whose reload fails shows that failure and keeps the working copy", async () => {
    const page = await snippets();
    await page.getByPlaceholder("Title").fill("Signature");
    await page.fake(() => (window.__fake.fail.list_snippets = "database is locked"));
    await page.keyboard.press("Control+s");
    await until(() => page.getByText("database is locked").count(), "reload error shown");
    assert.equal(await editorTitle(page), "Signature");
    assert.equal(await hasButton(page, "Cancel"), true);
    assert.equal(await page.fake(() => window.__fake.snippets[0].title), "Signature");
    await page.done();
  });

  it("a title typed and deleted again leaves the snippet clean", async () => {
    const page = await snippets();
    await page.getByPlaceholder("Title").click();
    await page.keyboard.press("End");
    await page.keyboard.type("x");
    assert.equal(await hasButton(page, "Cancel"), true);
    await page.keyboard.press("Backspace");
    assert.equal(await hasButton(page, "Cancel"), false);
    assert.equal(await hasButton(page, "Paste ⏎"), true);
    await page.done();
  });
});

describe("keys", () => {
  it("Escape drops the working copy and keeps the window; a second Escape hides it", async () => {
    const page = await snippets();
    await page.locator("textarea").fill("draft");
    await page.keyboard.press("Escape");
    assert.equal(await page.locator("textarea").inputValue(), "Best regards,\nAlex Morgan\nVellorin Labs");
    assert.equal(await count(page, "hide_window"), 0);
    await page.keyboard.press("Escape");
    await until(() => count(page, "hide_window"), "hide_window");
    await page.done();
  });

  it("Ctrl+N discards a dirty copy without a prompt and focuses the empty title", async () => {
    const page = await snippets();
    await page.locator("textarea").fill("draft");
    await page.keyboard.press("Control+Shift+N"); // other modifiers do not matter
    await until(() => page.getByPlaceholder("Title").evaluate((el) => el === document.activeElement), "title focused");
    assert.deepEqual(
      [await editorTitle(page), await page.getByPlaceholder(";keyword").inputValue(), await page.locator("textarea").inputValue()],
      ["", "", ""],
    );
    assert.equal(await newRow(page), 1);
    assert.equal(await count(page, "save_snippet"), 0);
    await page.done();
  });

  it("Enter with a working copy and Ctrl+S without a dirty one do nothing but are still handled", async () => {
    const page = await snippets();
    await page.evaluate(() => {
      window.__prevented = [];
      window.addEventListener("keydown", (e) => window.__prevented.push([e.key, e.defaultPrevented]));
    });
    await page.keyboard.press("Control+s"); // nothing to save
    await page.getByPlaceholder("Title").fill("Changed");
    await page.getByRole("button", { name: "Cancel" }).focus();
    await page.keyboard.press("Enter"); // neither uses the snippet nor presses Cancel
    await settle(50);
    assert.deepEqual(await page.evaluate(() => window.__prevented), [
      ["Control", false],
      ["s", true],
      ["Enter", true],
    ]);
    assert.equal(await count(page, "save_snippet"), 0);
    assert.equal(await count(page, "use_snippet"), 0);
    assert.equal(await hasButton(page, "Cancel"), true);
    await page.done();
  });

  it("leaving the view drops the search, the working copy and the error text", async () => {
    const page = await snippets();
    await page.keyboard.type("s");
    await page.getByPlaceholder("Title").fill(" ");
    await page.keyboard.press("Control+s");
    await until(() => page.getByText("A snippet needs a title and some content").count(), "error text");
    await page.keyboard.press("Control+1");
    await page.keyboard.press("Control+2");
    await until(async () => (await titles(page)).length === 4, "fresh list");
    assert.equal(await search(page).inputValue(), "");
    assert.equal(await editorTitle(page), "Email signature");
    assert.equal(await page.getByText("A snippet needs").count(), 0);
    await page.done();
  });
});

describe("delete and use", () => {
  it("deleting the middle row selects the next, the last row the new last, the only row the empty state", async () => {
    const page = await snippets({ snippets: sampleSnippets().slice(0, 3) });
    const del = () => page.getByRole("button", { name: "Delete snippet" }).click();
    await page.keyboard.press("ArrowDown");
    await del();
    await until(async () => (await titles(page)).length === 2, "two left");
    assert.equal(await editorTitle(page), "Console log");
    await del(); // the last row
    await until(async () => (await titles(page)).length === 1, "one left");
    assert.equal(await editorTitle(page), "Email signature");
    await del(); // the only row
    await until(() => page.getByText("No snippets yet").count(), "empty state");
    assert.deepEqual((await commands(page, "delete_snippet")).map((a) => a.id), [2, 3, 1]);
    await page.done();
  });

  const cases = [
    { pasteOnSelect: true, how: "Enter", paste: true },
    { pasteOnSelect: true, how: "Shift+Enter", paste: false },
    { pasteOnSelect: true, how: "button", paste: true },
    { pasteOnSelect: true, how: "double-click", paste: true },
    { pasteOnSelect: false, how: "Enter", paste: false },
    { pasteOnSelect: false, how: "button", paste: false },
  ];
  for (const { pasteOnSelect, how, paste } of cases) {
    it(`${how} with pasteOnSelect ${pasteOnSelect} uses the second snippet with paste ${paste}`, async () => {
      const page = await snippets({ snippets: sampleSnippets(), settings: { pasteOnSelect } });
      if (how === "double-click") {
        await page.locator('button[data-index="1"]').dblclick();
      } else {
        await page.keyboard.press("ArrowDown");
        if (how === "button") await page.getByRole("button", { name: pasteOnSelect ? "Paste ⏎" : "Copy ⏎" }).click();
        else await page.keyboard.press(how);
      }
      await until(() => count(page, "use_snippet"), "use_snippet");
      assert.deepEqual(await commands(page, "use_snippet"), [{ id: 2, paste }]);
      await page.done();
    });
  }

  it("Enter in the title field is the field's own", async () => {
    const page = await snippets();
    await page.getByPlaceholder("Title").click();
    await page.keyboard.press("Enter");
    await settle(50);
    assert.equal(await count(page, "use_snippet"), 0);
    await page.done();
  });
});
