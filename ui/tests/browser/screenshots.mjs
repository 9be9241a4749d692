// Writes screenshots of the three views (light and dark) for a look by eye:
// node tests/browser/screenshots.mjs [output folder]
import { mkdir } from "node:fs/promises";
import { start, until } from "./harness.mjs";
import { sampleClips, sampleSnippets } from "./fixtures.mjs";

const out = process.argv[2] ?? "/tmp/vellorin-shots";
await mkdir(out, { recursive: true });
const app = await start();
try {
  for (const scheme of ["light", "dark"]) {
    for (const pick of [0, 1, 2, 3, 4]) {
      const page = await app.open({ clips: sampleClips() }, { colorScheme: scheme });
      await until(() => page.locator("[data-index]").count(), "rows");
      for (let i = 0; i < pick; i++) await page.keyboard.press("ArrowDown");
      await page.waitForTimeout(300);
      await page.screenshot({ path: `${out}/history-${scheme}-${pick}.png` });
      await page.done();
    }
  }
  for (const scheme of ["light", "dark"]) {
    const setup = { clips: sampleClips(), snippets: sampleSnippets() };
    const snippets = await app.open(setup, { colorScheme: scheme });
    await until(() => snippets.locator("header").count(), "header");
    await snippets.keyboard.press("Control+2");
    await until(() => snippets.locator("[data-index]").count(), "snippet rows");
    await snippets.waitForTimeout(300);
    await snippets.screenshot({ path: `${out}/snippets-${scheme}.png` });
    await snippets.locator("textarea").click();
    await snippets.keyboard.type(" and more");
    await snippets.fake(() => (window.__fake.fail.save_snippet = "A snippet needs a title and some content"));
    await snippets.keyboard.press("Control+s");
    await until(() => snippets.getByText("A snippet needs").count(), "error text");
    await snippets.screenshot({ path: `${out}/snippets-${scheme}-dirty.png` });
    await snippets.keyboard.press("Control+n");
    await snippets.waitForTimeout(200);
    await snippets.screenshot({ path: `${out}/snippets-${scheme}-new.png` });
    await snippets.done();

    const none = await app.open({}, { colorScheme: scheme });
    await until(() => none.locator("header").count(), "header");
    await none.keyboard.press("Control+2");
    await until(() => none.getByText("No snippets yet").count(), "snippets empty state");
    await none.waitForTimeout(200);
    await none.screenshot({ path: `${out}/snippets-${scheme}-empty.png` });
    await none.done();

    const settings = await app.open({ paused: true, settings: { historyLimit: 1000 } }, { colorScheme: scheme });
    await until(() => settings.locator("header").count(), "header");
    await settings.keyboard.press("Control+3");
    await until(() => settings.getByText("Keep the last").count(), "settings");
    await settings.waitForTimeout(300);
    await settings.screenshot({ path: `${out}/settings-${scheme}.png` });
    await settings.getByRole("button", { name: "Clear…" }).click();
    await settings.mouse.move(0, 300);
    await settings.locator("main > div").evaluate((el) => el.scrollTo(0, el.scrollHeight));
    await settings.waitForTimeout(100);
    await settings.screenshot({ path: `${out}/settings-${scheme}-end.png` });
    await settings.done();
  }
  const empty = await app.open({ clips: [] });
  await waitForEmptyState(empty);
  await empty.screenshot({ path: `${out}/history-empty.png` });
  await empty.done();
} finally {
  await app.stop();
}
console.log(`screenshots in ${out}`);

async function waitForEmptyState(page) {
  await until(() => page.getByText("Your history is empty").count(), "empty state");
  await page.waitForTimeout(200);
}
