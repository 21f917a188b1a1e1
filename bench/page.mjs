// Loads a clip page in headless Chromium again and again and prints the median time from
// navigation to the page's own "drawn" mark (every source decoded, drawn and its rows made).
// Usage: node bench/page.mjs PAGE.html [rounds]
import { pathToFileURL } from "node:url";

import { launch, missing } from "../tests/browser/chromium.mjs";

const [file, roundsText] = process.argv.slice(2);
const why = missing();
if (!file || why) {
    console.error(why || "usage: node bench/page.mjs PAGE.html [rounds]");
    process.exit(2);
}
const rounds = Number(roundsText || 15);
const browser = await launch();
const times = [];
for (let round = 0; round < rounds; ++round) {
    const page = await browser.newPage();
    await page.goto(pathToFileURL(file).href);
    await page.waitForFunction(() => document.documentElement.dataset.drawn === "yes");
    times.push(await page.evaluate(() => performance.getEntriesByName("drawn")[0].startTime));
    await page.close();
}
await browser.close();
times.sort((a, b) => a - b);
console.log(`draw: median ${times[Math.floor(rounds / 2)].toFixed(0)} ms, fastest ${times[0].toFixed(0)} ms, slowest ${times[rounds - 1].toFixed(0)} ms (${rounds} rounds)`);
