// Loads a clip page in headless Chromium again and again and prints the median time from
// navigation to the page's own "drawn" mark (every source decoded, drawn and its rows made),
// then the median time a source takes to be drawn again at a new zoom: a zoom button's
// click, from the whole source in to single samples and back, each source in turn, until
// the canvas holds the new picture.
// Usage: node bench/page.mjs PAGE.html [rounds]
import { pathToFileURL } from "node:url";

import { launch, missing } from "../tests/browser/browsers.mjs";

const [file, roundsText] = process.argv.slice(2);
const why = missing("chromium");
if (!file || why) {
    console.error(why || "usage: node bench/page.mjs PAGE.html [rounds]");
    process.exit(2);
}
const rounds = Number(roundsText || 15);
const browser = await launch("chromium");
const times = [];
const zooms = [];
for (let round = 0; round < rounds; ++round) {
    const page = await browser.newPage();
    await page.setViewport({ width: 1300, height: 900 });
    await page.goto(pathToFileURL(file).href);
    await page.waitForFunction(() => document.documentElement.dataset.drawn === "yes");
    times.push(await page.evaluate(() => performance.getEntriesByName("drawn")[0].startTime));
    zooms.push(
        ...(await page.evaluate(() => {
            const taken = [];
            const time = (button, canvas) => {
                const start = performance.now();
                button.click();
                // Reading a pixel back waits for the drawing to be done.
                canvas.getContext("2d").getImageData(0, 0, 1, 1);
                taken.push(performance.now() - start);
            };
            for (const section of document.querySelectorAll("section.source")) {
                const canvas = section.querySelector("canvas.wave");
                const zoomIn = section.querySelector(".zoom-in");
                const zoomOut = section.querySelector(".zoom-out");
                while (!zoomIn.disabled) time(zoomIn, canvas);
                while (!zoomOut.disabled) time(zoomOut, canvas);
            }
            return taken;
        })),
    );
    await page.close();
}
await browser.close();
const median = (values) => values.sort((a, b) => a - b)[Math.floor(values.length / 2)];
const draw = median(times);
console.log(`draw: median ${draw.toFixed(0)} ms, fastest ${times[0].toFixed(0)} ms, slowest ${times[rounds - 1].toFixed(0)} ms (${rounds} rounds; bound 200 ms)`);
const zoom = median(zooms);
console.log(`redraw at a new zoom: median ${zoom.toFixed(1)} ms, slowest ${zooms[zooms.length - 1].toFixed(1)} ms (${zooms.length} redraws; bound 50 ms)`);
