import { after, before, describe, it } from "node:test";
import assert from "node:assert/strict";
import { start, until } from "./harness.mjs";

let app;
before(async () => {
  app = await start();
});
after(() => app.stop());

describe("start", () => {
  it("asks for the settings and the paused flag together and shows the page", async () => {
    const page = await app.open();
    await until(async () => (await page.calls("get_settings")).length, "get_settings");
    const sent = (await page.calls()).filter((c) => !["listen", "unlisten"].includes(c.command));
    assert.deepEqual(sent.slice(0, 2).map((c) => [c.command, c.args]), [
      ["get_settings", {}],
      ["get_paused", {}],
    ]);
    assert.deepEqual(page.errors, []);
    await page.done();
  });
});
