// Takes the README's screenshot of a clip page: the names at the top, the first source with
// three clips chosen for 「まとめて保存」 and its third clip chosen and playing, so that its
// row and the playhead show. Same browser setup as the tests.
// Usage: node doc/screenshot.mjs PAGE.html OUT.png
import { pathToFileURL } from "node:url";

import { launch, missing } from "../tests/browser/browsers.mjs";

const [file, out] = process.argv.slice(2);
const why = missing();
if (!file || !out || why) {
    console.error(why || "usage: node doc/screenshot.mjs PAGE.html OUT.png");
    process.exit(2);
}
const browser = await launch();
const page = await browser.newPage();
await page.setViewport({ width: 1200, height: 760 });
await page.goto(pathToFileURL(file).href);
await page.waitForFunction(() => document.documentElement.dataset.drawn === "yes");
for (const row of [1, 2, 3]) await page.click(`section.source tr.clip:nth-child(${row}) input[name=chosen]`);
// The third clip of the first source, played from a click on its row's button.
await page.click("section.source tr.clip:nth-child(3) button.play");
await page.waitForFunction(() => document.getElementById("player").currentTime > 0.25);
// Stopped at a fixed point, so that the picture comes out the same each time.
await page.evaluate(async () => {
    const player = document.getElementById("player");
    player.pause();
    player.currentTime = 0.4;
    await new Promise((resolve) => player.addEventListener("seeked", resolve, { once: true }));
    player.dispatchEvent(new Event("pause"));
});
await page.screenshot({ path: out, clip: { x: 0, y: 0, width: 1200, height: 760 } });
await browser.close();
