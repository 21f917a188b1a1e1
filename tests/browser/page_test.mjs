// The clip page in a real browser: headless Chromium opens the page that plomclips wrote
// from disk, as a user would, and the test checks it against what plomclips itself says and
// writes: its table, its --export files and plomwave cutting the command the page shows.
// Exits 77 (skipped) where node_modules or Chromium is missing.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { pathToFileURL } from "node:url";

import { launch, missing } from "./chromium.mjs";
import { readPng } from "./png.mjs";

const why = missing();
if (why) {
    console.log(`skipped: ${why}`);
    process.exit(77);
}

const PLOMCLIPS = process.env.PLOMCLIPS;
const PLOMWAVE = process.env.PLOMWAVE;
const MAKE_DEMO_MEDIUM = process.env.MAKE_DEMO_MEDIUM;
assert.ok(PLOMCLIPS && PLOMWAVE && MAKE_DEMO_MEDIUM, "PLOMCLIPS, PLOMWAVE and MAKE_DEMO_MEDIUM name the programs");

const RATE = 11025;
// The page's layout, as clip_page.js draws it: the plot starts this far into the canvas.
const PLOT_TOP = 4;
const PLOT_HEIGHT = 100;

// The fixture of tests/clips_test.cpp: bursts of a 100 Hz square wave over digital silence
// and a click of three samples. Its clips are known to the sample: each line and 331
// samples (0.03 s) of padding; the two quiet bursts 0.15 s apart are one line, the click none.
function burstSource(length, bursts, clicks) {
    const samples = Buffer.alloc(length);
    for (const [start, count, amplitude] of bursts) {
        for (let i = 0; i < count; ++i) samples[start + i] = (Math.floor(i / 55) % 2 === 0 ? amplitude : -amplitude) & 0xff;
    }
    for (const click of clicks) {
        samples[click] = 100;
        samples[click + 1] = -100 & 0xff;
        samples[click + 2] = 60;
    }
    return samples;
}
const FIXTURE = burstSource(44100, [[5500, 4400, 64], [16500, 3300, 16], [21450, 2200, 16], [36300, 3300, 127]], [30900]);
const FIXTURE_CLIPS = [
    { start: 5169, length: 5062 },
    { start: 16169, length: 7812 },
    { start: 35969, length: 3962 },
];

function temporaryDirectory() {
    return fs.mkdtempSync(path.join(process.env.TMPDIR || os.tmpdir(), "plomclips-page-"));
}

function plomclips(directory, args) {
    return execFileSync(PLOMCLIPS, args, { cwd: directory, encoding: "utf8", env: { ...process.env, LC_ALL: "C.UTF-8" } });
}

// The table as a user's script reads it: per source, each row's numbers and command.
function tableOf(output) {
    const sources = [];
    for (const line of output.split("\n")) {
        const heading = /^(\S+)  (\d+) バイト/.exec(line);
        if (heading) sources.push({ name: heading[1], clips: [] });
        // The guess "×2", or blanks, then the command.
        const row = /^ *(\d+) +(\d+) +(\d+) +([\d.]+) +([\d.]+) +(-?[\d.]+)(?:  ×2)?(?: +(\S.*))?$/.exec(line);
        if (row) {
            sources[sources.length - 1].clips.push({
                number: Number(row[1]),
                start: Number(row[2]),
                length: Number(row[3]),
                startSeconds: row[4],
                lengthSeconds: row[5],
                peak: row[6],
                command: row[7] || "",
            });
        }
    }
    return sources;
}

// The page as it stands: each source's clips with what their rows show.
function clipsShown(page) {
    return page.evaluate(() =>
        [...document.querySelectorAll("section.source")].map((section) =>
            [...section.querySelectorAll("tr.clip")].map((row) => {
                const cells = row.querySelectorAll("td");
                const link = row.querySelector("a[download]");
                return {
                    number: Number(cells[0].textContent),
                    start: Number(row.dataset.start),
                    length: Number(row.dataset.length),
                    startInput: Number(row.querySelector('input[name="start"]').value),
                    lengthInput: Number(row.querySelector('input[name="length"]').value),
                    startSeconds: cells[4].textContent,
                    lengthSeconds: cells[5].textContent,
                    peak: cells[6].textContent,
                    command: row.querySelector(".command").textContent,
                    download: link.getAttribute("download"),
                    href: link.href,
                };
            }),
        ),
    );
}

// The bytes behind a save link, fetched by the page itself.
async function savedBytes(page, href) {
    const text = await page.evaluate(async (url) => {
        const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
        let binary = "";
        for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
        return btoa(binary);
    }, href);
    return Buffer.from(text, "base64");
}

// Runs the command through sh where the source is, with plomwave on PATH; out.wav's bytes.
function cutThroughShell(directory, command) {
    fs.rmSync(path.join(directory, "out.wav"), { force: true });
    const env = { PATH: `${path.dirname(PLOMWAVE)}:/usr/bin:/bin`, LC_ALL: "C.UTF-8" };
    execFileSync("sh", ["-c", command], { cwd: directory, env, stdio: ["ignore", "ignore", "inherit"] });
    return fs.readFileSync(path.join(directory, "out.wav"));
}

// A page opened from disk, with every request and every console error noted.
async function openPage(browser, file, { platform } = {}) {
    const page = await browser.newPage();
    const seen = { requests: [], errors: [] };
    page.on("request", (request) => {
        if (!/^(file|blob|data):/.test(request.url())) seen.requests.push(request.url());
    });
    page.on("console", (message) => {
        if (message.type() === "error") seen.errors.push(message.text());
    });
    page.on("pageerror", (error) => seen.errors.push(error.message));
    if (platform) {
        await page.evaluateOnNewDocument((name) => {
            Object.defineProperty(Navigator.prototype, "platform", { get: () => name });
        }, platform);
    }
    await page.setViewport({ width: 1300, height: 900 });
    await page.goto(pathToFileURL(file).href);
    await page.waitForFunction(() => document.documentElement.dataset.drawn === "yes");
    return { page, seen };
}

function assertQuiet(seen) {
    assert.deepEqual(seen.requests, [], "the page reaches for nothing outside itself");
    assert.deepEqual(seen.errors, [], "the page logs no error");
}

// The clips' shading, as the SVG test reads it: orange over the plot's light grey.
const isShading = (p) => p.red > 215 && p.green > 175 && p.green < 232 && p.blue > 115 && p.blue < 195;
const isPlot = (p) => isShading(p) || (Math.abs(p.red - 244) <= 3 && Math.abs(p.blue - 244) <= 3);

// Takes a screenshot of each source's waveform and finds the shaded runs on the plot's line
// with the most shading; each must lie where its clip does within 2 px.
async function checkShading(page, expectedRows, sampleCounts) {
    // The playhead of a paused clip stays over the plot: it is no part of the shading.
    await page.evaluate(() => {
        document.getElementById("player").pause();
        for (const line of document.querySelectorAll(".playhead")) line.style.display = "none";
    });
    const canvases = await page.$$("canvas.wave");
    assert.equal(canvases.length, expectedRows.length);
    for (let row = 0; row < canvases.length; ++row) {
        const image = readPng(Buffer.from(await canvases[row].screenshot({ type: "png" })));
        let line = PLOT_TOP + 1;
        let most = -1;
        for (let y = PLOT_TOP + 1; y < PLOT_TOP + PLOT_HEIGHT - 1; ++y) {
            let count = 0;
            for (let x = 0; x < image.width; ++x) count += isShading(image.at(x, y));
            if (count > most) [most, line] = [count, y];
        }
        let left = 0;
        while (left < image.width && !isPlot(image.at(left, line))) ++left;
        let right = image.width - 1;
        while (right > left && !isPlot(image.at(right, line))) --right;
        const runs = [];
        for (let x = left; x <= right; ++x) {
            if (!isShading(image.at(x, line))) continue;
            if (runs.length === 0 || runs[runs.length - 1].last !== x - 1) runs.push({ first: x, last: x });
            runs[runs.length - 1].last = x;
        }
        const perPixel = (right - left + 1) / sampleCounts[row];
        assert.equal(runs.length, expectedRows[row].length, `row ${row}: one shaded run per clip`);
        expectedRows[row].forEach((clip, i) => {
            const where = `row ${row} clip ${i + 1}`;
            assert.ok(Math.abs(left + clip.start * perPixel - runs[i].first) <= 2, `${where} starts where it should`);
            assert.ok(Math.abs(left + (clip.start + clip.length) * perPixel - (runs[i].last + 1)) <= 2, `${where} ends where it should`);
        });
    }
}

// Where a sample of a source lies on the screen, and the point inside the plot to press.
async function plotPoint(page, sourceIndex, sample) {
    const canvas = (await page.$$("canvas.wave"))[sourceIndex];
    const box = await canvas.boundingBox();
    const perColumn = await page.evaluate((count) => Math.max(1, Math.ceil(count / 1000)), await sampleCount(page, sourceIndex));
    return { x: box.x + 20 + sample / perColumn, y: box.y + PLOT_TOP + PLOT_HEIGHT - 15 };
}

function sampleCount(page, sourceIndex) {
    return page.evaluate((i) => Number(document.querySelectorAll("section.source")[i].dataset.sampleCount), sourceIndex);
}

function player(page) {
    return page.evaluate(() => {
        const audio = document.getElementById("player");
        return {
            paused: audio.paused,
            duration: audio.duration,
            rate: audio.playbackRate,
            preservesPitch: audio.preservesPitch,
            selected: document.querySelector("tr.clip.selected")?.querySelector("td").textContent,
        };
    });
}

async function waitForPlaying(page) {
    await page.waitForFunction(() => {
        const audio = document.getElementById("player");
        return !audio.paused && audio.currentTime > 0;
    });
}

let browser;
before(async () => {
    browser = await launch();
});
after(async () => {
    await browser.close();
});

describe("the page of the synthetic fixture", () => {
    const work = temporaryDirectory();
    fs.writeFileSync(path.join(work, "SE04_01.bin"), FIXTURE);
    const output = plomclips(work, ["SE04_01.bin", "--page", "page.html", "--export", "clips"]);
    const table = tableOf(output);
    let page;
    let seen;
    before(async () => {
        ({ page, seen } = await openPage(browser, path.join(work, "page.html")));
    });
    after(async () => {
        await page.close();
        fs.rmSync(work, { recursive: true, force: true });
    });

    test("shows the table's clips, which are the fixture's", async () => {
        assert.deepEqual(
            table[0].clips.map(({ start, length }) => ({ start, length })),
            FIXTURE_CLIPS,
        );
        const shown = (await clipsShown(page))[0];
        assert.equal(shown.length, table[0].clips.length);
        shown.forEach((clip, i) => {
            const row = table[0].clips[i];
            assert.deepEqual(
                [clip.number, clip.start, clip.length, clip.startInput, clip.lengthInput, clip.startSeconds, clip.lengthSeconds, clip.peak, clip.command],
                [row.number, row.start, row.length, row.start, row.length, row.startSeconds, row.lengthSeconds, row.peak, row.command],
            );
            assert.equal(clip.download, `SE04_01-0${i + 1}.wav`);
        });
    });

    test("draws each clip's shading where its line is", async () => {
        await checkShading(page, [FIXTURE_CLIPS], [FIXTURE.length]);
    });

    test("every save link holds --export's file", async () => {
        for (const [i, clip] of (await clipsShown(page))[0].entries()) {
            assert.deepEqual(await savedBytes(page, clip.href), fs.readFileSync(path.join(work, "clips", clip.download)), clip.download);
        }
    });

    test("a click on a clip plays it, and Space plays the one the arrows choose", async () => {
        const second = FIXTURE_CLIPS[1];
        const point = await plotPoint(page, 0, second.start + second.length / 2);
        await page.mouse.click(point.x, point.y);
        await waitForPlaying(page);
        let state = await player(page);
        assert.equal(state.selected, "2");
        assert.ok(Math.abs(state.duration - second.length / RATE) < 1e-4, `duration ${state.duration}`);
        const playhead = () => page.evaluate(() => {
            const line = document.querySelector(".playhead");
            return line.style.display === "block" ? parseFloat(line.style.left) : NaN;
        });
        const first = await playhead();
        await page.waitForFunction((x) => parseFloat(document.querySelector(".playhead").style.left) > x + 3, {}, first);
        const later = await playhead();
        assert.ok(first >= point.x - 200 && later > first, `the playhead moves: ${first}, then ${later}`);

        await page.keyboard.press("ArrowRight");
        await page.keyboard.press(" ");
        await page.waitForFunction((length) => Math.abs(document.getElementById("player").duration - length) < 1e-4, {}, FIXTURE_CLIPS[2].length / RATE);
        await waitForPlaying(page);
        state = await player(page);
        assert.equal(state.selected, "3");
        await page.keyboard.press("ArrowLeft");
        await page.keyboard.press("ArrowLeft");
        await page.keyboard.press(" ");
        await page.waitForFunction((length) => Math.abs(document.getElementById("player").duration - length) < 1e-4, {}, FIXTURE_CLIPS[0].length / RATE);
        assert.equal((await player(page)).selected, "1");
        await page.evaluate(() => document.getElementById("player").pause());
    });

    test("a start or length typed in moves the clip, and its command cuts what its link saves", async () => {
        const start = await page.$('tr.clip:nth-child(1) input[name="start"]');
        await start.click({ clickCount: 3 });
        await page.keyboard.type("5300");
        const length = await page.$('tr.clip:nth-child(1) input[name="length"]');
        await length.click({ clickCount: 3 });
        await page.keyboard.type("4000");
        const clip = (await clipsShown(page))[0][0];
        assert.deepEqual([clip.start, clip.length, clip.startSeconds, clip.lengthSeconds], [5300, 4000, "0.481", "0.363"]);
        assert.equal(clip.command, "printf '5300 4000\\n' | plomwave 4");
        const saved = await savedBytes(page, clip.href);
        const cut = cutThroughShell(work, clip.command);
        assert.equal(saved.length, 44 + 4000);
        assert.deepEqual(cut.subarray(44), saved.subarray(44));
        assert.deepEqual(saved.subarray(44), Buffer.from(FIXTURE.subarray(5300, 9300).map((b) => b ^ 0x80)));
        await checkShading(page, [[{ start: 5300, length: 4000 }, ...FIXTURE_CLIPS.slice(1)]], [FIXTURE.length]);
    });

    test("a value that leaves the source is not taken", async () => {
        // Typed at once: each digit typed alone would be taken while it fits.
        await page.$eval('tr.clip:nth-child(3) input[name="length"]', (input) => {
            input.focus();
            input.value = "999999";
            input.dispatchEvent(new Event("input", { bubbles: true }));
        });
        const clip = (await clipsShown(page))[0][2];
        assert.deepEqual([clip.start, clip.length], [FIXTURE_CLIPS[2].start, FIXTURE_CLIPS[2].length]);
        assert.ok(await page.$eval('tr.clip:nth-child(3) input[name="length"]', (input) => input.classList.contains("invalid")));
        await page.keyboard.press("Tab");
        assert.equal((await clipsShown(page))[0][2].lengthInput, FIXTURE_CLIPS[2].length);
    });

    test("dragging an edge moves it, and the command cuts what the link saves", async () => {
        const third = FIXTURE_CLIPS[2];
        for (const [edge, sample, moveBy] of [["end", third.start + third.length, 25], ["start", third.start, -12]]) {
            const from = await plotPoint(page, 0, sample);
            await page.mouse.move(from.x, from.y);
            await page.mouse.down();
            await page.mouse.move(from.x + moveBy / 2, from.y, { steps: 3 });
            await page.mouse.move(from.x + moveBy, from.y, { steps: 3 });
            await page.mouse.up();
            const clip = (await clipsShown(page))[0][2];
            const perColumn = Math.ceil(FIXTURE.length / 1000);
            const moved = edge === "end" ? clip.start + clip.length - sample : clip.start - sample;
            assert.ok(Math.abs(moved - moveBy * perColumn) <= perColumn, `${edge} moved by ${moved}`);
            assert.deepEqual([clip.startInput, clip.lengthInput], [clip.start, clip.length]);
            const saved = await savedBytes(page, clip.href);
            assert.deepEqual(cutThroughShell(work, clip.command), saved);
            assert.deepEqual(saved.subarray(44), Buffer.from(FIXTURE.subarray(clip.start, clip.start + clip.length).map((b) => b ^ 0x80)));
        }
        const clip = (await clipsShown(page))[0][2];
        await checkShading(page, [[{ start: 5300, length: 4000 }, FIXTURE_CLIPS[1], { start: clip.start, length: clip.length }]], [FIXTURE.length]);
    });

    test("×2 plays at double speed without pitch correction and saves the samples at 22050", async () => {
        const before = (await clipsShown(page))[0][1];
        const beforeBytes = await savedBytes(page, before.href);
        await page.click("tr.clip:nth-child(2) input[name=double]");
        const after = (await clipsShown(page))[0][1];
        const afterBytes = await savedBytes(page, after.href);
        assert.equal(afterBytes.readUInt32LE(24), 22050);
        assert.equal(afterBytes.readUInt32LE(28), 22050);
        assert.equal(beforeBytes.readUInt32LE(24), 11025);
        assert.deepEqual(afterBytes.subarray(44), beforeBytes.subarray(44));
        assert.deepEqual(afterBytes.subarray(0, 24), beforeBytes.subarray(0, 24));
        await page.click("tr.clip:nth-child(2) button.play");
        await waitForPlaying(page);
        const state = await player(page);
        assert.deepEqual([state.rate, state.preservesPitch], [2, false]);
        assert.ok(Math.abs(state.duration - before.length / RATE) < 1e-4);
        await page.evaluate(() => document.getElementById("player").pause());
    });

    test("makes no request and logs no error", () => assertQuiet(seen));
});

describe("the commands of a page, for either shell", () => {
    // A folder whose name the POSIX shell must quote, and which the Command Prompt cannot
    // be given safely at all.
    const work = temporaryDirectory();
    for (const folder of ["cd", "it's&co"]) {
        fs.mkdirSync(path.join(work, folder));
        fs.writeFileSync(path.join(work, folder, "SE04_01.bin"), FIXTURE);
    }
    plomclips(work, ["cd/SE04_01.bin", "it's&co/SE04_01.bin", "--page", "page.html"]);
    after(() => fs.rmSync(work, { recursive: true, force: true }));

    test("on Linux, quoted for sh, each cuts what its link saves", async () => {
        const { page, seen } = await openPage(browser, path.join(work, "page.html"));
        const shown = await clipsShown(page);
        assert.deepEqual(
            shown[1].map((clip) => clip.command),
            FIXTURE_CLIPS.map(({ start, length }) => `printf '${start} ${length}\\n' | plomwave 'it'\\''s&co/' 4`),
        );
        assert.deepEqual(cutThroughShell(work, shown[1][0].command), await savedBytes(page, shown[1][0].href));
        assertQuiet(seen);
        await page.close();
    });

    test("on Windows, the Command Prompt's form, and none where it cannot be written", async () => {
        const { page, seen } = await openPage(browser, path.join(work, "page.html"), { platform: "Win32" });
        const shown = await clipsShown(page);
        assert.deepEqual(
            shown[0].map((clip) => clip.command),
            FIXTURE_CLIPS.map(({ start, length }) => `echo ${start} ${length}| plomwave cd/ 4`),
        );
        assert.deepEqual(shown[1].map((clip) => clip.command), ["", "", ""]);
        assert.ok(await page.$$eval("section.source:nth-of-type(2) button.copy", (buttons) => buttons.every((b) => b.disabled)));
        assertQuiet(seen);
        await page.close();
    });
});

describe("the page of the demo medium", () => {
    const work = temporaryDirectory();
    const medium = path.join(work, "medium");
    fs.mkdirSync(medium);
    execFileSync(MAKE_DEMO_MEDIUM, [], { cwd: medium, stdio: "ignore" });
    const output = plomclips(work, ["--medium", "medium/", "--page", "page.html", "--export", "clips"]);
    const table = tableOf(output);
    let page;
    let seen;
    before(async () => {
        ({ page, seen } = await openPage(browser, path.join(work, "page.html")));
    });
    after(async () => {
        await page.close();
        fs.rmSync(work, { recursive: true, force: true });
    });

    test("shows the table's clips, where they are, with links that hold --export's files", async () => {
        const shown = await clipsShown(page);
        assert.equal(shown.length, 8);
        assert.equal(table.length, 8);
        const counts = [];
        for (let source = 0; source < 8; ++source) {
            assert.deepEqual(
                shown[source].map(({ number, start, length, startSeconds, lengthSeconds, peak, command }) => ({ number, start, length, startSeconds, lengthSeconds, peak, command })),
                table[source].clips,
            );
            for (const clip of shown[source]) {
                assert.deepEqual(await savedBytes(page, clip.href), fs.readFileSync(path.join(work, "clips", clip.download)), clip.download);
            }
            counts.push(await sampleCount(page, source));
        }
        await checkShading(page, table.map((source) => source.clips), counts);
    });

    test("a click plays a clip of the last source", async () => {
        const clip = table[7].clips[3];
        await page.evaluate(() => document.querySelectorAll("canvas.wave")[7].scrollIntoView());
        const point = await plotPoint(page, 7, clip.start + clip.length / 2);
        await page.mouse.click(point.x, point.y);
        await waitForPlaying(page);
        const state = await player(page);
        assert.equal(state.selected, "4");
        assert.ok(Math.abs(state.duration - clip.length / RATE) < 1e-4);
        await page.evaluate(() => document.getElementById("player").pause());
    });

    test("makes no request and logs no error", () => assertQuiet(seen));
});

describe("the page of sources without clips", () => {
    test("says so for each, and draws them without an error", async () => {
        const work = temporaryDirectory();
        fs.writeFileSync(path.join(work, "empty.bin"), Buffer.alloc(0));
        fs.writeFileSync(path.join(work, "silent.bin"), Buffer.alloc(22050));
        plomclips(work, ["empty.bin", "silent.bin", "--page", "page.html"]);
        const { page, seen } = await openPage(browser, path.join(work, "page.html"));
        const sections = await page.$$eval("section.source", (all) =>
            all.map((section) => [section.querySelector("h2").textContent, section.querySelector(".summary").textContent, section.querySelectorAll("tr.clip").length]),
        );
        assert.deepEqual(sections, [
            ["empty.bin", "0 バイト  0.000 秒  声は見つかりませんでした。", 0],
            ["silent.bin", "22050 バイト  2.000 秒  声は見つかりませんでした。", 0],
        ]);
        await page.keyboard.press("ArrowRight");
        await page.keyboard.press(" ");
        assertQuiet(seen);
        await page.close();
        fs.rmSync(work, { recursive: true, force: true });
    });
});
