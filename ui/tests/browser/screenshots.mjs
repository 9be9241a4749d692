// Writes screenshots of the History view (light and dark) for a look by eye:
// node tests/browser/screenshots.mjs [output folder]
import { mkdir } from "node:fs/promises";
import { start, until } from "./harness.mjs";
import { sampleClips } from "./fixtures.mjs";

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
