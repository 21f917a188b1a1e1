// The clip page in real browsers: headless Chromium and Firefox each open the page that
// plomclips wrote from disk, as a user would, and the same tests check it against what
// plomclips itself says and writes: its table, its --export files, plomwave cutting the
// command the page shows, Python's zipfile reading the set saved, axe-core's rules.
// Exits 77 (skipped) where node_modules or both browsers are missing.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { pathToFileURL } from "node:url";

import { BROWSERS, launch, missing } from "./browsers.mjs";
import { readPng } from "./png.mjs";

const drivable = BROWSERS.filter((name) => missing(name) === "");
if (drivable.length === 0) {
    console.log(`skipped: ${BROWSERS.map(missing).join("; ")}`);
    process.exit(77);
}
// Both must run where CI runs; elsewhere a missing one is said.
for (const name of BROWSERS) if (!drivable.includes(name)) console.log(`# ${name} skipped: ${missing(name)}`);
const AXE = fs.readFileSync(new URL("./node_modules/axe-core/axe.min.js", import.meta.url), "utf8");

const PLOMCLIPS = process.env.PLOMCLIPS;
const PLOMWAVE = process.env.PLOMWAVE;
const MAKE_DEMO_MEDIUM = process.env.MAKE_DEMO_MEDIUM;
const WRITE_FIXTURE = process.env.WRITE_FIXTURE;
assert.ok(PLOMCLIPS && PLOMWAVE && MAKE_DEMO_MEDIUM && WRITE_FIXTURE, "PLOMCLIPS, PLOMWAVE, MAKE_DEMO_MEDIUM and WRITE_FIXTURE name the programs");

const RATE = 11025;
const ROSTER_NAMES = ["ユナ", "ロコ", "セルカ", "みずほし", "ノエル", "ばくれ", "ゲント", "ボルゾン"];
// The page's layout, as clip_page.js draws it: the plot starts this far into the canvas,
// and at the whole source's zoom a pixel holds the samples of one of 1000 columns.
const PLOT_LEFT = 20;
const PLOT_TOP = 4;
const PLOT_HEIGHT = 100;
const wholeSamplesPerPixel = (count) => Math.max(1, Math.ceil(count / 1000));
// What the page says beside a ×2 box that plomclips ticked.
const GUESS_NOTE = "2倍の速さで録音されたらしいセリフです。×2なしでは低く、遅く聞こえます。";
// The name a line of a roster file is saved under, by the page and by --export --names characters.
const lineName = (source, number, doubled = false) => `${ROSTER_NAMES[source]}-${String(number).padStart(2, "0")}${doubled ? "-x2" : ""}.wav`;

function temporaryDirectory() {
    return fs.mkdtempSync(path.join(process.env.TMPDIR || os.tmpdir(), "plomclips-page-"));
}

// The clip tests' fixture, as tests/fixture.h makes it for the C++ tests too: write_fixture
// writes its bytes and says its clips, each known to the sample.
const { FIXTURE, FIXTURE_CLIPS } = (() => {
    const folder = temporaryDirectory();
    const file = path.join(folder, "fixture.bin");
    const clips = JSON.parse(execFileSync(WRITE_FIXTURE, [file], { encoding: "utf8" })).map(([start, length]) => ({ start, length }));
    const bytes = fs.readFileSync(file);
    fs.rmSync(folder, { recursive: true });
    return { FIXTURE: bytes, FIXTURE_CLIPS: clips };
})();

function plomclips(directory, args) {
    return execFileSync(PLOMCLIPS, args, { cwd: directory, encoding: "utf8", env: { ...process.env, LC_ALL: "C.UTF-8" } });
}

// The table as a user's script reads it: per source, each row's numbers and command.
function tableOf(output) {
    const sources = [];
    for (const line of output.split("\n")) {
        const heading = /^(\S+)  (\d+)バイト/.exec(line);
        if (heading) sources.push({ name: heading[1], clips: [], marks: [] });
        // The guess "×2", or blanks, then the command.
        const row = /^ *(\d+) +(\d+) +(\d+) +([\d.]+) +([\d.]+) +(-?[\d.]+)(?:  (×2))?(?: +(\S.*))?$/.exec(line);
        if (row) {
            sources[sources.length - 1].clips.push({
                number: Number(row[1]),
                start: Number(row[2]),
                length: Number(row[3]),
                startSeconds: row[4],
                lengthSeconds: row[5],
                peak: row[6],
                command: row[8] || "",
            });
            sources[sources.length - 1].marks.push(row[7] === "×2");
        }
    }
    return sources;
}

// The page as it stands: each source's clips with what their rows show.
function clipsShown(page) {
    return page.evaluate(() =>
        [...document.querySelectorAll("section.source")].map((section) =>
            [...section.querySelectorAll("tr.clip")].map((row) => {
                const text = (selector) => row.querySelector(selector).textContent;
                const double = row.querySelector("input[name=double]");
                return {
                    number: Number(text("td.number")),
                    start: Number(row.dataset.start),
                    length: Number(row.dataset.length),
                    startInput: Number(row.querySelector('input[name="start"]').value),
                    lengthInput: Number(row.querySelector('input[name="length"]').value),
                    startSeconds: row.querySelector('input[name="start-seconds"]').value,
                    lengthSeconds: row.querySelector('input[name="length-seconds"]').value,
                    peak: text("td.peak"),
                    command: text(".command"),
                    double: double.checked,
                    guess: row.querySelector(".guess")?.textContent || "",
                };
            }),
        ),
    );
}

// The bytes behind a blob URL of the page, fetched by the page itself.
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
async function openPage(browser, file, { platform, edit } = {}) {
    if (edit) {
        const edited = file.replace(/\.html$/, "-edited.html");
        fs.writeFileSync(edited, edit(fs.readFileSync(file, "utf8")));
        file = edited;
    }
    const page = await browser.newPage();
    const seen = { requests: [], errors: [] };
    page.on("request", (request) => {
        if (!/^(file|blob|data|about):/.test(request.url())) seen.requests.push(request.url());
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
    await watch(page);
    return { page, seen };
}

// Once the page is drawn, notes each file it hands over to save in window.saved instead of
// downloading it, and each sound as it starts playing in window.heard.
async function watch(page) {
    await page.waitForFunction(() => document.documentElement.dataset.drawn === "yes");
    await page.evaluate(() => {
        window.saved = [];
        document.addEventListener(
            "click",
            (event) => {
                const link = event.target instanceof Element && event.target.closest("a[download]");
                if (!link || window.downloadsAllowed) return;
                window.saved.push({ name: link.download, href: link.href });
                event.preventDefault();
            },
            true,
        );
        window.heard = [];
        const audio = document.getElementById("player");
        audio.addEventListener("playing", () =>
            window.heard.push({
                duration: audio.duration,
                rate: audio.playbackRate,
                preservesPitch: audio.preservesPitch,
                selected: document.querySelector("tr.clip.selected")?.querySelector("td.number").textContent,
                focused: document.activeElement.closest?.("tr.clip")?.querySelector("td.number").textContent,
            }),
        );
    });
}

// What starts playing on the action: the sound's length, speed and the clip chosen then.
async function played(page, action) {
    const count = await page.evaluate(() => window.heard.length);
    await action();
    await page.waitForFunction((n) => window.heard.length > n, {}, count);
    return page.evaluate((n) => window.heard[n], count);
}

// A suite's page: opened before its tests, closed after them with its folder removed.
function suitePage(browser, work, file, options) {
    const opened = {};
    before(async () => Object.assign(opened, await openPage(browser(), path.join(work, file), options)));
    after(async () => {
        await opened.page.close();
        fs.rmSync(work, { recursive: true, force: true });
    });
    return opened;
}

function assertQuiet(seen) {
    assert.deepEqual(seen.requests, [], "the page reaches for nothing outside itself");
    assert.deepEqual(seen.errors, [], "the page logs no error");
}

const lastSaved = (page) => page.evaluate(() => window.saved[window.saved.length - 1]);

// What a clip's 「保存」 saves: its file's name and bytes.
async function saveOf(page, sourceIndex, clipIndex) {
    await page.evaluate((i, k) => document.querySelectorAll("section.source")[i].querySelectorAll("tr.clip button.save")[k].click(), sourceIndex, clipIndex);
    const saved = await lastSaved(page);
    return { name: saved.name, bytes: await savedBytes(page, saved.href) };
}

// Each clip's ×2 box is ticked, with plomclips' guess said beside it, exactly where the
// page's own list of clips marks it.
async function checkMarks(page) {
    const marks = await page.$$eval("section.source script.clips", (lists) => lists.map((list) => JSON.parse(list.textContent).map((clip) => clip[3] === 1)));
    const shown = await clipsShown(page);
    marks.forEach((source, i) =>
        source.forEach((marked, k) => {
            assert.equal(shown[i][k].double, marked, `source ${i} clip ${k + 1}: ×2 as marked`);
            assert.equal(shown[i][k].guess, marked ? GUESS_NOTE : "", `source ${i} clip ${k + 1}: the guess said where marked`);
        }),
    );
}

// No violation that axe-core rates serious or critical: names, headings, contrast, lang.
async function checkAccessibility(page) {
    await page.evaluate(AXE);
    const violations = await page.evaluate(async () => {
        const results = await window.axe.run(document, { resultTypes: ["violations"] });
        return results.violations
            .filter((violation) => violation.impact === "serious" || violation.impact === "critical")
            .map((violation) => `${violation.id} (${violation.impact}): ${violation.nodes.slice(0, 3).map((node) => node.target.join(" ")).join(", ")}`);
    });
    assert.deepEqual(violations, []);
}

// The clips' shading, as the SVG test reads it: orange over the plot's light grey.
const isShading = (p) => p.red > 215 && p.green > 175 && p.green < 232 && p.blue > 115 && p.blue < 195;
const isPlot = (p) => isShading(p) || (Math.abs(p.red - 244) <= 3 && Math.abs(p.blue - 244) <= 3);

// Waits until the page has drawn the frames that follow a scroll or a resize: the scroll
// event comes before the next frame, and the page redraws in the frame after it.
function framesDrawn(page) {
    return page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(resolve)))));
}

// How a source's plot stands: the samples a pixel holds and how far it is scrolled.
function plotView(page, sourceIndex) {
    return page.evaluate((i) => {
        const frame = document.querySelectorAll(".plot-frame")[i];
        return { samplesPerPixel: Number(frame.dataset.samplesPerPixel), scroll: frame.scrollLeft };
    }, sourceIndex);
}

// Takes a screenshot of a source's waveform and finds the shaded runs on the plot's line
// with the most shading: each clip wholly in view must be shaded where it lies, within
// 2 px, at the zoom the plot is at. Returns how many clips were in view.
async function checkShadingOf(page, sourceIndex, clips, wholeCount = null) {
    // The playhead of a paused clip stays over the plot: it is no part of the shading.
    await page.evaluate(() => {
        document.getElementById("player").pause();
        for (const line of document.querySelectorAll(".playhead")) line.style.display = "none";
    });
    const canvas = (await page.$$("canvas.wave"))[sourceIndex];
    const image = readPng(Buffer.from(await canvas.screenshot({ type: "png" })));
    const { samplesPerPixel, scroll } = await plotView(page, sourceIndex);
    const ratio = image.width / (await canvas.boundingBox()).width;
    let line = PLOT_TOP + 1;
    let most = -1;
    for (let y = PLOT_TOP + 1; y < PLOT_TOP + PLOT_HEIGHT - 1; ++y) {
        let count = 0;
        for (let x = 0; x < image.width; ++x) count += isShading(image.at(x, Math.round(y * ratio)));
        if (count > most) [most, line] = [count, Math.round(y * ratio)];
    }
    const runs = [];
    for (let x = 0; x < image.width; ++x) {
        if (!isShading(image.at(x, line))) continue;
        if (runs.length === 0 || runs[runs.length - 1].last !== x - 1) runs.push({ first: x, last: x });
        runs[runs.length - 1].last = x;
    }
    const at = (sample) => (PLOT_LEFT + sample / samplesPerPixel - scroll) * ratio;
    const inView = clips.filter((clip) => at(clip.start) >= 0 && at(clip.start + clip.length) <= image.width);
    // The plot's own edges: it starts at sample 0 and, at the whole source's zoom, reaches
    // as far as the source, no further.
    if (scroll === 0) {
        let left = 0;
        while (left < image.width && !isPlot(image.at(left, line))) ++left;
        assert.ok(Math.abs(left - at(0)) <= 2 * ratio, `source ${sourceIndex}: the plot starts at sample 0`);
    }
    if (wholeCount !== null) {
        assert.equal(samplesPerPixel, wholeSamplesPerPixel(wholeCount), `source ${sourceIndex}: the whole source's zoom`);
        let right = image.width - 1;
        while (right > 0 && !isPlot(image.at(right, line))) --right;
        assert.ok(Math.abs(right + 1 - at(wholeCount)) <= 2 * ratio, `source ${sourceIndex}: the plot ends at the source's end`);
    }
    const partial = clips.length - inView.length - clips.filter((clip) => at(clip.start + clip.length) < 0 || at(clip.start) > image.width).length;
    assert.equal(runs.length, inView.length + partial, `source ${sourceIndex}: one shaded run per clip in view`);
    for (const clip of inView) {
        const run = runs.find((candidate) => Math.abs(candidate.first - at(clip.start)) <= 2 * ratio);
        const where = `source ${sourceIndex} clip at ${clip.start} (${samplesPerPixel} samples a pixel)`;
        assert.ok(run, `${where} starts where it should`);
        assert.ok(Math.abs(at(clip.start + clip.length) - (run.last + 1)) <= 2 * ratio, `${where} ends where it should`);
    }
    return inView.length;
}

// At the whole source's zoom, every clip of every row is in view and shaded where it lies.
async function checkShading(page, expectedRows, sampleCounts) {
    for (let row = 0; row < expectedRows.length; ++row) {
        assert.equal(await checkShadingOf(page, row, expectedRows[row], sampleCounts[row]), expectedRows[row].length, `row ${row}: every clip in view`);
    }
}

// Where a sample of a source lies on the screen, and the point inside the plot to press.
async function plotPoint(page, sourceIndex, sample) {
    const canvas = (await page.$$("canvas.wave"))[sourceIndex];
    const box = await canvas.boundingBox();
    const { samplesPerPixel, scroll } = await plotView(page, sourceIndex);
    return { x: box.x + PLOT_LEFT + sample / samplesPerPixel - scroll, y: box.y + PLOT_TOP + PLOT_HEIGHT - 15 };
}

function sampleCount(page, sourceIndex) {
    return page.evaluate((i) => Number(document.querySelectorAll("section.source")[i].dataset.sampleCount), sourceIndex);
}

// Where the focus and the choice are.
function chosen(page) {
    return page.evaluate(() => ({
        selected: document.querySelector("tr.clip.selected")?.querySelector("td.number").textContent,
        focused: document.activeElement.closest?.("tr.clip")?.querySelector("td.number").textContent,
    }));
}

// Whether a field is marked invalid, and the message tied to it.
function fieldSays(page, selector) {
    return page.$eval(selector, (input) => ({
        invalid: input.getAttribute("aria-invalid"),
        message: document.getElementById(input.getAttribute("aria-describedby")).textContent,
    }));
}

const paused = (page) => page.evaluate(() => document.getElementById("player").paused);

const pause = (page) => page.evaluate(() => document.getElementById("player").pause());

// The export's file as the ×2 save gives it: the same, but for the rate it declares.
function doubled(file) {
    const copy = Buffer.from(file);
    copy.writeUInt32LE(copy.readUInt32LE(24) * 2, 24);
    copy.writeUInt32LE(copy.readUInt32LE(28) * 2, 28);
    return copy;
}

// The keyboard journeys on the demo medium's page: the keys pressed from the page as
// loaded, the clip they end on, and how its edges, ×2 and last saved file stand then.
// A journey starts where the one before it left off.
const JOURNEYS = [
    {
        name: "choose ノエル's line 3 by name, lengthen its end, ×2, save",
        keys: [...Array(5).fill("Tab"), "Enter", "ArrowDown", "ArrowDown", "Shift+ArrowRight", "x", "s"],
        source: 4,
        clip: 3,
        edges: (found) => ({ start: found.start, length: found.length + 1103 }),
        double: true,
        saved: "ノエル-03-x2.wav",
    },
    {
        name: "the start earlier by a small step, then the end shorter, then both undone",
        keys: [",", "ArrowLeft", "z", "z"],
        source: 4,
        clip: 3,
        edges: (found) => ({ start: found.start, length: found.length + 1103 }),
        double: true,
    },
    {
        name: "the start later by a large step, the end by a small one, reset to the found edges, saved",
        keys: ["Shift+.", "ArrowRight", "r", "s"],
        source: 4,
        clip: 3,
        edges: (found) => found,
        double: false,
        saved: "ノエル-03.wav",
    },
    {
        name: "Space on a focused 「保存」 saves that row's clip, and ↑ chooses the clip above",
        keys: ["ArrowUp", ...Array(6).fill("Tab"), " "],
        source: 4,
        clip: 2,
        edges: (found) => found,
        double: false,
        saved: "ノエル-02.wav",
    },
];

// A fan's journeys on the demo medium's page, each from the page as loaded: the actions
// taken, at most so many mouse actions (a click, a modifier-click or a drag is one) or
// keys (a key with Shift held is one), and what must stand at the end. The ノエル journey
// is the page's measure: find her third line, hear it with the two seconds around it,
// widen its end by 0.2 s by ear, hear it again, save it.
const NOEL = 4;
const GENT = 6;
const noelThird = "#source-5 tr.clip:nth-child(3)";
const FAN_JOURNEYS = [
    {
        name: "ノエル's third line by mouse: found, heard with what surrounds it, its end widened by 0.2 s, heard again, saved",
        most: { mouse: 5 },
        actions: [
            { link: "ノエル" },
            { lineClick: [NOEL, 3], modifier: "Shift" },
            { drag: [NOEL, 3, "end", 0.2] },
            { lineClick: [NOEL, 3], modifier: "Shift" },
            { click: `${noelThird} button.save` },
        ],
        check: async (run, found) => {
            assert.equal(run.heard.length, 2);
            assert.ok(Math.abs(run.heard[0].duration - aroundOf(run, found) / RATE) < 1e-3, `heard ${run.heard[0].duration} s`);
            // By the mouse to a pixel of the whole source's plot.
            const clip = (await clipsShown(run.page))[NOEL][2];
            assert.equal(clip.start, found.start);
            assert.ok(Math.abs(clip.length - found.length - 0.2 * RATE) <= wholeSamplesPerPixel(run.count), `widened by ${clip.length - found.length}`);
            assert.ok(Math.abs(run.heard[1].duration - aroundOf(run, clip) / RATE) < 1e-3, "heard again as it now stands");
            await savedIsPlomwavesCut(run, clip, lineName(NOEL, 3));
        },
    },
    {
        name: "ノエル's third line by keys: found, heard with what surrounds it, its end widened by 0.2 s, heard again, saved",
        most: { keys: 15 },
        actions: [{ keys: [...Array(5).fill("Tab"), "Enter", "ArrowDown", "ArrowDown", "a", "Shift+ArrowRight", "Shift+ArrowRight", "a", "s"] }],
        check: async (run, found) => {
            assert.equal(run.heard.length, 2);
            assert.ok(Math.abs(run.heard[0].duration - aroundOf(run, found) / RATE) < 1e-3, `heard ${run.heard[0].duration} s`);
            const clip = (await clipsShown(run.page))[NOEL][2];
            assert.deepEqual([clip.start, clip.length], [found.start, found.length + 2 * Math.round(0.1 * RATE)]);
            assert.ok(Math.abs(run.heard[1].duration - aroundOf(run, clip) / RATE) < 1e-3, "heard again as it now stands");
            await savedIsPlomwavesCut(run, clip, lineName(NOEL, 3));
        },
    },
    {
        name: "a start and a length typed in seconds, to the sample",
        most: { mouse: 2 },
        actions: [
            { type: [`${noelThird} input[name=start-seconds]`, "0:03.5"] },
            { type: [`${noelThird} input[name=length-seconds]`, "1.5秒"] },
        ],
        check: async (run) => {
            const clip = (await clipsShown(run.page))[NOEL][2];
            assert.deepEqual([clip.start, clip.length], [Math.round(3.5 * RATE), Math.round(1.5 * RATE)]);
            assert.deepEqual([clip.startInput, clip.lengthInput], [clip.start, clip.length], "the bytes follow");
            await savedIsPlomwavesCut(run, clip, lineName(NOEL, 3), { click: `${noelThird} button.save` });
        },
    },
    {
        name: "a bad value is said beside its field, and the line keeps its last good edges",
        most: { mouse: 2 },
        actions: [
            { type: [`${noelThird} input[name=length-seconds]`, "0"] },
            { type: [`${noelThird} input[name=start-seconds]`, "-1"] },
        ],
        check: async (run, found) => {
            const clip = (await clipsShown(run.page))[NOEL][2];
            assert.deepEqual([clip.start, clip.length], [found.start, found.length]);
            assert.deepEqual(await fieldSays(run.page, `${noelThird} input[name=length-seconds]`), { invalid: "true", message: "長さは0秒より長くして下さい。" });
            assert.deepEqual(await fieldSays(run.page, `${noelThird} input[name=start-seconds]`), { invalid: "true", message: "秒で書いて下さい（例: 0.653、1:02.5）。" });
            assert.equal(await run.page.$eval(`${noelThird} input[name=length-seconds]`, (input) => input.labels.length === 0 && input.getAttribute("aria-label")), "ノエル 3 番の長さ（秒）");
        },
    },
    {
        name: "ゲント's set: his lines only, in ゲント.zip, their names in UTF-8 for zipfile, unzip and bsdtar",
        most: { mouse: 2 },
        actions: [{ click: "#source-7 input[name=all]" }, { click: "#source-7 button.save-set" }],
        check: async (run) => {
            // Each section counts its own: ボルゾン's has none chosen.
            assert.deepEqual(await run.page.$eval("#source-8 button.save-set", (b) => [b.textContent, b.disabled]), ["まとめて保存（0個）", true]);
            assert.equal(await run.page.$eval("#source-7 button.save-set", (b) => b.textContent), `まとめて保存（${run.table[GENT].clips.length}個）`);
            const expected = run.table[GENT].clips.map((clip, i) => lineName(GENT, clip.number, run.table[GENT].marks[i]));
            await checkZip(run, "ゲント.zip", expected);
        },
    },
    {
        name: "the top button saves two characters' lines, named after the medium",
        most: { mouse: 3 },
        actions: [
            { click: "#source-1 tr.clip:nth-child(1) input[name=chosen]" },
            { click: "#source-7 tr.clip:nth-child(2) input[name=chosen]" },
            { click: "header button.save-set" },
        ],
        check: async (run) => {
            assert.equal(await run.page.$eval("header button.save-set", (b) => b.textContent), "選んだセリフをすべて保存（2）");
            await checkZip(run, "medium.zip", [lineName(0, 1), lineName(GENT, 2)]);
        },
    },
];

// What is heard of a line played with the two seconds around it, as far as the source goes.
const aroundOf = (run, clip) => Math.min(run.count, clip.start + clip.length + 2 * RATE) - Math.max(0, clip.start - 2 * RATE);

// The line's file, saved last (or by the click given), is plomwave's cut of its range.
async function savedIsPlomwavesCut(run, clip, name, save = null) {
    if (save) await run.page.click(save.click);
    const saved = await lastSaved(run.page);
    assert.equal(saved.name, name);
    const cut = cutThroughShell(run.work, `printf '${clip.start} ${clip.length}\\n' | plomwave medium/ ${NOEL}`);
    assert.deepEqual(await savedBytes(run.page, saved.href), cut);
}

// The ZIP file saved last: its name, and its entries' names and bytes as Python's zipfile,
// unzip and bsdtar read them, each flagged UTF-8 and each the export's file.
async function checkZip(run, name, entries) {
    const saved = await lastSaved(run.page);
    assert.equal(saved.name, name);
    const zip = path.join(run.work, name);
    fs.writeFileSync(zip, await savedBytes(run.page, saved.href));
    const python = JSON.parse(
        execFileSync("python3", ["-c", "import json, sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\nprint(json.dumps([[i.filename, i.flag_bits & 0x800] for i in z.infolist()]))", zip], { encoding: "utf8" }),
    );
    assert.deepEqual(python, entries.map((entry) => [entry, 0x800]), "zipfile");
    const utf8 = { encoding: "utf8", env: { ...process.env, LC_ALL: "C.UTF-8" } };
    assert.deepEqual(execFileSync("unzip", ["-Z1", zip], utf8).trim().split("\n"), entries, "unzip");
    assert.deepEqual(execFileSync("bsdtar", ["-tf", zip], utf8).trim().split("\n"), entries, "bsdtar");
    for (const [tool, args] of [["unzip", ["-q", zip, "-d"]], ["bsdtar", ["-xf", zip, "-C"]]]) {
        const out = path.join(run.work, `${tool}-${name}`);
        fs.mkdirSync(out);
        execFileSync(tool, [...args, out], utf8);
        assert.deepEqual(fs.readdirSync(out).sort(), [...entries].sort(), tool);
        for (const entry of entries) assert.deepEqual(fs.readFileSync(path.join(out, entry)), fs.readFileSync(path.join(run.work, "clips", entry)), `${tool}: ${entry}`);
        fs.rmSync(out, { recursive: true });
    }
    fs.rmSync(zip);
}

// Takes a journey's actions on the page, counting the mouse's and the keyboard's; what was heard.
async function takeJourney(page, actions) {
    const counted = { mouse: 0, keys: 0 };
    for (const action of actions) {
        if (action.link) {
            const link = await page.evaluateHandle((text) => [...document.querySelectorAll("nav a")].find((a) => a.textContent === text), action.link);
            await link.click();
            ++counted.mouse;
        } else if (action.lineClick) {
            const [source, number] = action.lineClick;
            const clip = (await clipsShown(page))[source][number - 1];
            const point = await plotPoint(page, source, clip.start + clip.length / 2);
            if (action.modifier) await page.keyboard.down(action.modifier);
            await played(page, () => page.mouse.click(point.x, point.y));
            if (action.modifier) await page.keyboard.up(action.modifier);
            ++counted.mouse;
        } else if (action.drag) {
            const [source, number, edge, seconds] = action.drag;
            const clip = (await clipsShown(page))[source][number - 1];
            const from = await plotPoint(page, source, edge === "end" ? clip.start + clip.length : clip.start);
            const { samplesPerPixel } = await plotView(page, source);
            await page.mouse.move(from.x, from.y);
            await page.mouse.down();
            await page.mouse.move(from.x + (seconds * RATE) / samplesPerPixel, from.y, { steps: 4 });
            await page.mouse.up();
            ++counted.mouse;
        } else if (action.click) {
            await page.click(action.click);
            ++counted.mouse;
        } else if (action.type) {
            const [selector, text] = action.type;
            await page.click(selector);
            await press(page, "Control+a");
            await page.keyboard.type(text);
            ++counted.mouse;
            counted.keys += 1 + [...text].length;
        } else {
            // Each sound is let start before the next key, as a fan listens to it.
            for (const key of action.keys) {
                if (key === "a") await played(page, () => press(page, key));
                else await press(page, key);
            }
            counted.keys += action.keys.length;
        }
    }
    return counted;
}

async function press(page, key) {
    const [modifier, name] = key.length > 1 && key.includes("+") ? [key.slice(0, key.indexOf("+")), key.slice(key.indexOf("+") + 1)] : [null, key];
    if (modifier) await page.keyboard.down(modifier);
    await page.keyboard.press(name);
    if (modifier) await page.keyboard.up(modifier);
}

function suites(name) {
    // Headless Firefox with no sound device plays a short sound faster than it lasts: where
    // a check needs it to play in real time (a moving playhead, a second press while it
    // still plays), it is made in Chromium alone, and in both on the longer sounds.
    const realTime = name === "chromium";
    let browser;
    const browserOf = () => browser;
    describe(name, () => {
        before(async () => {
            browser = await launch(name);
        });
        after(async () => {
            await browser.close();
        });

        describe("the page of the synthetic fixture", () => {
            const work = temporaryDirectory();
            fs.writeFileSync(path.join(work, "SE04_01.bin"), FIXTURE);
            const output = plomclips(work, ["SE04_01.bin", "--page", "page.html", "--export", "clips", "--names", "characters"]);
            const table = tableOf(output);
            const opened = suitePage(browserOf, work, "page.html");

            test("shows the table's clips, which are the fixture's, under the character's name", async () => {
                const { page } = opened;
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
                });
                for (let i = 0; i < shown.length; ++i) assert.equal((await saveOf(page, 0, i)).name, `ノエル-0${i + 1}.wav`);
                assert.equal(await page.$eval("h2", (h) => h.textContent), "ノエル　SE04_01.bin SE04_01.bin");
                assert.equal(await page.title(), "セリフの一覧 SE04_01.bin - plomclips");
                await checkMarks(page);
            });

            test("draws each clip's shading where its line is, at the whole source and zoomed in", async () => {
                const { page } = opened;
                await checkShading(page, [FIXTURE_CLIPS], [FIXTURE.length]);
                await page.click(".zoom-in");
                await page.click(".zoom-in");
                assert.equal((await plotView(page, 0)).samplesPerPixel, wholeSamplesPerPixel(FIXTURE.length) / 4);
                // The middle clip brought into view, as the keys do.
                const samplesPerPixel = wholeSamplesPerPixel(FIXTURE.length) / 4;
                await page.$eval(".plot-frame", (frame, x) => (frame.scrollLeft = x), PLOT_LEFT + FIXTURE_CLIPS[1].start / samplesPerPixel - 300);
                await framesDrawn(page);
                assert.ok((await checkShadingOf(page, 0, FIXTURE_CLIPS)) >= 1, "a clip in view zoomed in");
                if (realTime) {
                    // The playhead, paused part way, lies over the clip's shading as far in as
                    // the sound has played.
                    const clip = FIXTURE_CLIPS[1];
                    await played(page, () => page.click("tr.clip:nth-child(2) button.play"));
                    await page.waitForFunction(() => document.getElementById("player").currentTime > 0.2);
                    const heard = await page.evaluate(() => {
                        const audio = document.getElementById("player");
                        audio.pause();
                        return audio.currentTime;
                    });
                    const line = await (await page.$(".playhead")).boundingBox();
                    const canvas = await (await page.$("canvas.wave")).boundingBox();
                    const { samplesPerPixel, scroll } = await plotView(page, 0);
                    const shadingStart = canvas.x + PLOT_LEFT + clip.start / samplesPerPixel - scroll;
                    const expected = shadingStart + (heard * RATE) / samplesPerPixel;
                    assert.ok(Math.abs(line.x + line.width / 2 - expected) <= 2, `playhead at ${line.x}, the sound at ${expected}`);
                    await page.keyboard.press("Escape");
                }
                await page.click(".zoom-whole");
                assert.equal((await plotView(page, 0)).samplesPerPixel, wholeSamplesPerPixel(FIXTURE.length));
                // Ctrl with the wheel zooms in around the sample under the pointer, which stays there.
                const under = 30000;
                const point = await plotPoint(page, 0, under);
                await page.mouse.move(point.x, point.y);
                await page.keyboard.down("Control");
                await page.mouse.wheel({ deltaY: -100 });
                await page.keyboard.up("Control");
                await page.waitForFunction((whole) => Number(document.querySelector(".plot-frame").dataset.samplesPerPixel) < whole, {}, wholeSamplesPerPixel(FIXTURE.length));
                assert.equal((await plotView(page, 0)).samplesPerPixel, wholeSamplesPerPixel(FIXTURE.length) / 2);
                assert.ok(Math.abs((await plotPoint(page, 0, under)).x - point.x) <= 1, "the sample under the pointer stays under it");
                await page.click(".zoom-whole");
            });

            test("every 「保存」 saves --export's file", async () => {
                const { page } = opened;
                for (let i = 0; i < FIXTURE_CLIPS.length; ++i) {
                    const saved = await saveOf(page, 0, i);
                    assert.deepEqual(saved.bytes, fs.readFileSync(path.join(work, "clips", saved.name)), saved.name);
                }
            });

            test("a click on a clip plays it, a second one stops it, and Space plays the one the arrows choose", async () => {
                const { page } = opened;
                const second = FIXTURE_CLIPS[1];
                const point = await plotPoint(page, 0, second.start + second.length / 2);
                let state = await played(page, () => page.mouse.click(point.x, point.y));
                assert.deepEqual([state.selected, state.focused], ["2", "2"], "the clip is chosen and its row has the focus");
                assert.ok(Math.abs(state.duration - second.length / RATE) < 1e-4, `duration ${state.duration}`);
                if (realTime) {
                    const playhead = () => page.evaluate(() => {
                        const line = document.querySelector(".playhead");
                        return line.style.display === "block" ? parseFloat(line.style.left) : NaN;
                    });
                    await page.waitForFunction(() => document.querySelector(".playhead").style.display === "block");
                    const first = await playhead();
                    await page.waitForFunction((x) => parseFloat(document.querySelector(".playhead").style.left) > x + 3, {}, first);
                    const later = await playhead();
                    assert.ok(first >= point.x - 200 && later > first, `the playhead moves: ${first}, then ${later}`);
                    await page.mouse.click(point.x, point.y);
                    assert.equal(await paused(page), true, "a second click stops");
                }

                await page.keyboard.press("ArrowDown");
                state = await played(page, () => page.keyboard.press(" "));
                assert.ok(Math.abs(state.duration - FIXTURE_CLIPS[2].length / RATE) < 1e-4);
                assert.deepEqual([state.selected, state.focused], ["3", "3"]);
                if (realTime) {
                    await page.keyboard.press(" ");
                    assert.equal(await paused(page), true, "Space again stops");
                }
                await page.keyboard.press("Escape");
                await page.keyboard.press("ArrowUp");
                await page.keyboard.press("ArrowUp");
                state = await played(page, () => page.keyboard.press(" "));
                assert.ok(Math.abs(state.duration - FIXTURE_CLIPS[0].length / RATE) < 1e-4);
                assert.equal(state.selected, "1");
                // With Shift, two seconds (as the page starts) of what lies before and after, as far as the source goes.
                await page.keyboard.press("Escape");
                state = await played(page, () => press(page, "Shift+ "));
                const around = Math.min(FIXTURE.length, FIXTURE_CLIPS[0].start + FIXTURE_CLIPS[0].length + 2 * RATE) - Math.max(0, FIXTURE_CLIPS[0].start - 2 * RATE);
                assert.ok(Math.abs(state.duration - around / RATE) < 1e-4, `duration ${state.duration}`);
                await pause(page);
            });

            test("what is heard around a line is set on the page, 0 to 3 s, and remembered", async () => {
                const { page } = opened;
                assert.deepEqual(await page.$$eval("select[name=around] option", (all) => all.map((o) => [o.value, o.textContent])), [["0", "0秒"], ["1", "1秒"], ["2", "2秒"], ["3", "3秒"]]);
                await page.select("select[name=around]", "1");
                const again = await openPage(browserOf(), path.join(work, "page.html"));
                assert.equal(await again.page.$eval("select[name=around]", (choice) => choice.value), "1");
                const clip = FIXTURE_CLIPS[1];
                const state = await played(again.page, () => again.page.click("tr.clip:nth-child(2) button.around"));
                assert.ok(Math.abs(state.duration - (clip.length + 2 * RATE) / RATE) < 1e-4, `duration ${state.duration}`);
                await again.page.close();
                await page.select("select[name=around]", "2");
            });

            test("a click in a pause plays the source from there, and a second click stops", async () => {
                const { page } = opened;
                const from = 24500;
                const point = await plotPoint(page, 0, from);
                const state = await played(page, () => page.mouse.click(point.x, point.y));
                const perPixel = wholeSamplesPerPixel(FIXTURE.length);
                assert.ok(Math.abs(state.duration * RATE - (FIXTURE.length - from)) <= perPixel, `duration ${state.duration}`);
                // The rest of the source, under two seconds, is a short sound to headless Firefox:
                // it has ended by the second click there, which plays it anew.
                if (realTime) {
                    await page.mouse.click(point.x, point.y);
                    assert.equal(await paused(page), true, "a second click stops");
                }
            });

            test("with 「バイトで表示」, a start or length typed in bytes moves the clip, its seconds follow, and its command cuts what its link saves", async () => {
                const { page } = opened;
                assert.equal(await page.$eval('tr.clip:nth-child(1) input[name="start"]', (input) => input.offsetWidth), 0, "the bytes are one step away");
                await page.click("input[name=bytes]");
                const start = await page.$('tr.clip:nth-child(1) input[name="start"]');
                for (const [input, value] of [[start, "5300"], [await page.$('tr.clip:nth-child(1) input[name="length"]'), "4000"]]) {
                    await input.click();
                    await press(page, "Control+a");
                    await page.keyboard.type(value);
                }
                const clip = (await clipsShown(page))[0][0];
                assert.deepEqual([clip.start, clip.length, clip.startSeconds, clip.lengthSeconds], [5300, 4000, "0.481", "0.363"]);
                assert.equal(clip.command, "printf '5300 4000\\n' | plomwave 4");
                const saved = (await saveOf(page, 0, 0)).bytes;
                const cut = cutThroughShell(work, clip.command);
                assert.equal(saved.length, 44 + 4000);
                assert.deepEqual(cut.subarray(44), saved.subarray(44));
                assert.deepEqual(saved.subarray(44), Buffer.from(FIXTURE.subarray(5300, 9300).map((b) => b ^ 0x80)));
                await checkShading(page, [[{ start: 5300, length: 4000 }, ...FIXTURE_CLIPS.slice(1)]], [FIXTURE.length]);
            });

            test("a value that leaves the source is not taken", async () => {
                const { page } = opened;
                // Typed at once: each digit typed alone would be taken while it fits.
                await page.$eval('tr.clip:nth-child(3) input[name="length"]', (input) => {
                    input.focus();
                    input.value = "999999";
                    input.dispatchEvent(new Event("input", { bubbles: true }));
                });
                const clip = (await clipsShown(page))[0][2];
                assert.deepEqual([clip.start, clip.length], [FIXTURE_CLIPS[2].start, FIXTURE_CLIPS[2].length]);
                assert.deepEqual(await fieldSays(page, 'tr.clip:nth-child(3) input[name="length"]'), { invalid: "true", message: "終わりが元データの長さ（4.000秒）を越えます。" });
                await page.keyboard.press("Tab");
                assert.equal((await clipsShown(page))[0][2].lengthInput, FIXTURE_CLIPS[2].length);
                // The switch is remembered: the page opened again shows the bytes, until it is turned off.
                const again = await openPage(browserOf(), path.join(work, "page.html"));
                assert.equal(await again.page.$eval("input[name=bytes]", (box) => box.checked), true);
                assert.ok(await again.page.$eval('tr.clip:nth-child(1) input[name="start"]', (input) => input.offsetWidth > 0));
                await again.page.close();
                await page.click("input[name=bytes]");
            });

            test("dragging an edge moves it, and the command cuts what the link saves", async () => {
                const { page } = opened;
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
                    const saved = (await saveOf(page, 0, 2)).bytes;
                    assert.deepEqual(cutThroughShell(work, clip.command), saved);
                    assert.deepEqual(saved.subarray(44), Buffer.from(FIXTURE.subarray(clip.start, clip.start + clip.length).map((b) => b ^ 0x80)));
                }
                const clip = (await clipsShown(page))[0][2];
                await checkShading(page, [[{ start: 5300, length: 4000 }, FIXTURE_CLIPS[1], { start: clip.start, length: clip.length }]], [FIXTURE.length]);
            });

            test("at the finest zoom an edge drags to the sample", async () => {
                const { page } = opened;
                const before = (await clipsShown(page))[0][1];
                const end = before.start + before.length;
                for (let i = 0; i < 12; ++i) await page.click(".zoom-in");
                const { samplesPerPixel } = await plotView(page, 0);
                assert.equal(samplesPerPixel, 1 / 8);
                await page.$eval(".plot-frame", (frame, x) => (frame.scrollLeft = x), PLOT_LEFT + end * 8 - 400);
                await framesDrawn(page);
                const from = await plotPoint(page, 0, end);
                await page.mouse.move(from.x, from.y);
                await page.mouse.down();
                await page.mouse.move(from.x + 12, from.y, { steps: 2 });
                await page.mouse.move(from.x + 24, from.y, { steps: 2 });
                await page.mouse.up();
                const after = (await clipsShown(page))[0][1];
                assert.deepEqual([after.start, after.length], [before.start, before.length + 3]);
                await page.click(".zoom-whole");
            });

            test("×2 plays at double speed without pitch correction and saves the samples at 22050, under its own name and seconds", async () => {
                const { page } = opened;
                const before = (await clipsShown(page))[0][1];
                const { name: beforeName, bytes: beforeBytes } = await saveOf(page, 0, 1);
                await page.click("tr.clip:nth-child(2) input[name=double]");
                const after = (await clipsShown(page))[0][1];
                const { name: afterName, bytes: afterBytes } = await saveOf(page, 0, 1);
                assert.equal(afterBytes.readUInt32LE(24), 22050);
                assert.equal(afterBytes.readUInt32LE(28), 22050);
                assert.equal(beforeBytes.readUInt32LE(24), 11025);
                assert.deepEqual(afterBytes.subarray(44), beforeBytes.subarray(44));
                assert.deepEqual(afterBytes.subarray(0, 24), beforeBytes.subarray(0, 24));
                assert.deepEqual([beforeName, afterName], ["ノエル-02.wav", "ノエル-02-x2.wav"]);
                // The fields measure the source, as the waveform's axis does.
                assert.equal(after.lengthSeconds, before.lengthSeconds);
                assert.equal(after.startSeconds, before.startSeconds);
                const state = await played(page, () => page.click("tr.clip:nth-child(2) button.play"));
                assert.deepEqual([state.rate, state.preservesPitch], [2, false]);
                assert.ok(Math.abs(state.duration - before.length / RATE) < 1e-4);
                await pause(page);
            });

            test("Space on the focused list of keys folds it and plays nothing", async () => {
                const { page } = opened;
                await pause(page);
                const heard = await page.evaluate(() => window.heard.length);
                await page.focus("details.key-list summary");
                await page.keyboard.press(" ");
                await page.waitForFunction(() => !document.querySelector("details.key-list").open);
                await page.keyboard.press(" ");
                await page.waitForFunction(() => document.querySelector("details.key-list").open);
                assert.equal(await page.evaluate(() => window.heard.length), heard);
                assert.equal(await paused(page), true);
            });

            test("has no serious or critical accessibility fault", () => checkAccessibility(opened.page));

            test("makes no request and logs no error", () => assertQuiet(opened.seen));
        });

        describe("a clip that plomclips takes for one recorded at twice the rate", () => {
            const work = temporaryDirectory();
            fs.writeFileSync(path.join(work, "SE04_01.bin"), FIXTURE);
            plomclips(work, ["SE04_01.bin", "--page", "page.html"]);
            // The second clip marked, as plomclips marks such a clip.
            const mark = (html) => html.replace(/(class="clips">\[\[\d+,\d+,\d+,0\],\[\d+,\d+,\d+),0\]/, "$1,1]");
            const opened = suitePage(browserOf, work, "page.html", { edit: mark });

            test("has its ×2 ticked, says it was guessed, and can be unticked", async () => {
                const { page, seen } = opened;
                await checkMarks(page);
                const marked = (await clipsShown(page))[0][1];
                assert.deepEqual([marked.double, marked.guess], [true, GUESS_NOTE]);
                const markedSave = await saveOf(page, 0, 1);
                assert.deepEqual([markedSave.name, markedSave.bytes.readUInt32LE(24)], ["ノエル-02-x2.wav", 22050]);
                await page.click("tr.clip:nth-child(2) input[name=double]");
                assert.equal((await clipsShown(page))[0][1].double, false);
                const untickedSave = await saveOf(page, 0, 1);
                assert.deepEqual([untickedSave.name, untickedSave.bytes.readUInt32LE(24)], ["ノエル-02.wav", 11025]);
                assertQuiet(seen);
            });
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
                assert.deepEqual(cutThroughShell(work, shown[1][0].command), (await saveOf(page, 1, 0)).bytes);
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
            // The clips marked ×2 exported at 22050, as the page saves them with its box ticked.
            const output = plomclips(work, ["--medium", "medium/", "--page", "page.html", "--export", "clips", "--x2-marked", "--names", "characters"]);
            const table = tableOf(output);
            const opened = suitePage(browserOf, work, "page.html");

            test("names each character in its heading and in the nav, in the roster's order, and the medium in the title", async () => {
                const { page } = opened;
                const headings = await page.$$eval("section.source h2", (all) => all.map((h) => [h.querySelector(".name").textContent, h.textContent]));
                assert.deepEqual(headings, ROSTER_NAMES.map((name, i) => [name, `${name}　SE0${i}_01.bin medium/SE0${i}_01.bin`]));
                const links = await page.$$eval("nav a", (all) => all.map((a) => [a.textContent, document.querySelector(a.getAttribute("href")).querySelector(".name").textContent]));
                assert.deepEqual(links, ROSTER_NAMES.map((name) => [name, name]));
                assert.equal(await page.title(), "セリフの一覧 medium/ - plomclips");
                await checkMarks(page);
            });

            test("shows the table's clips, where they are, with links that hold --export's files", async () => {
                const { page } = opened;
                const shown = await clipsShown(page);
                assert.equal(shown.length, 8);
                assert.equal(table.length, 8);
                const counts = [];
                for (let source = 0; source < 8; ++source) {
                    // The seconds as the table gives them, a clip marked ×2 too (its box ticked).
                    assert.deepEqual(
                        shown[source].map(({ number, start, length, startSeconds, lengthSeconds, peak, command }) => ({ number, start, length, startSeconds, lengthSeconds, peak, command })),
                        table[source].clips,
                    );
                    // Each saved under the export's name, the character's, -x2 where marked.
                    const names = fs.readdirSync(path.join(work, "clips")).filter((name) => name.startsWith(`${ROSTER_NAMES[source]}-`)).sort();
                    assert.equal(names.length, shown[source].length);
                    for (let i = 0; i < shown[source].length; ++i) {
                        const saved = await saveOf(page, source, i);
                        assert.equal(saved.name, `${ROSTER_NAMES[source]}-${String(i + 1).padStart(2, "0")}${table[source].marks[i] ? "-x2" : ""}.wav`);
                        assert.equal(saved.name, names[i]);
                        assert.deepEqual(saved.bytes, fs.readFileSync(path.join(work, "clips", saved.name)), saved.name);
                    }
                    counts.push(await sampleCount(page, source));
                }
                await checkShading(page, table.map((source) => source.clips), counts);
            });

            // The tables below the first screen are laid out just after it is shown; from then
            // on no row moves as the page scrolls to it, so a click lands on the row aimed at.
            test("a click on a row anywhere down the page, once shown, chooses that row", async () => {
                const { page } = await openPage(browserOf(), path.join(work, "page.html"));
                await page.evaluate(() => new Promise((shown) => requestAnimationFrame(() => requestAnimationFrame(shown))));
                for (const [source, row] of [[7, 5], [5, 2], [3, 8], [0, 1], [6, 3]]) {
                    const cells = await page.$$(`#source-${source + 1} tr.clip td.number`);
                    await cells[row].click();
                    const chosen = await page.evaluate(() => {
                        const selected = document.querySelector("tr.clip.selected");
                        return [selected.closest("section").id, selected.querySelector("td.number").textContent];
                    });
                    assert.deepEqual(chosen, [`source-${source + 1}`, String(row + 1)]);
                }
                await page.close();
            });

            test("a click plays a clip of the last source", async () => {
                const { page } = opened;
                const clip = table[7].clips[3];
                await page.evaluate(() => document.querySelectorAll("canvas.wave")[7].scrollIntoView());
                const point = await plotPoint(page, 7, clip.start + clip.length / 2);
                const state = await played(page, () => page.mouse.click(point.x, point.y));
                assert.equal(state.selected, "4");
                assert.ok(Math.abs(state.duration - clip.length / RATE) < 1e-4);
                await pause(page);
            });

            for (const journey of JOURNEYS) {
                test(`keys: ${journey.name}`, async () => {
                    const { page } = opened;
                    if (journey === JOURNEYS[0]) {
                        // From the page as loaded.
                        await page.reload();
                        await watch(page);
                    }
                    for (const key of journey.keys) await press(page, key);
                    const state = await chosen(page);
                    assert.deepEqual([state.selected, state.focused], [String(journey.clip), String(journey.clip)]);
                    const found = table[journey.source].clips[journey.clip - 1];
                    const clip = (await clipsShown(page))[journey.source][journey.clip - 1];
                    assert.deepEqual({ start: clip.start, length: clip.length }, journey.edges({ start: found.start, length: found.length }));
                    assert.equal(clip.double, journey.double);
                    const inView = await page.$eval("tr.clip.selected", (row) => {
                        const box = row.getBoundingClientRect();
                        return box.top >= 0 && box.bottom <= window.innerHeight;
                    });
                    assert.ok(inView, "the chosen row is in view");
                    if (journey.saved) {
                        const saved = await lastSaved(page);
                        assert.equal(saved.name, journey.saved);
                        const samples = fs.readFileSync(path.join(work, "medium", `SE0${journey.source}_01.bin`)).subarray(clip.start, clip.start + clip.length);
                        const bytes = await savedBytes(page, saved.href);
                        assert.deepEqual(bytes.subarray(44), Buffer.from(samples.map((b) => b ^ 0x80)));
                        assert.equal(bytes.readUInt32LE(24), journey.double ? 22050 : 11025);
                        assert.equal(bytes.readUInt32LE(40), clip.length);
                    }
                });
            }

            test("「まとめて保存」 saves the chosen clips as a ZIP file that Python reads, each entry its own save", async () => {
                const { page } = opened;
                // A whole character by its 「すべて選ぶ」, and one clip of another by C, at ×2.
                await page.click("#source-2 input[name=all]");
                await page.focus("#source-5 tr.clip:nth-child(1) button.play");
                await page.keyboard.press("c");
                await page.keyboard.press("x");
                await page.click("header button.save-set");
                const saved = await lastSaved(page);
                assert.equal(saved.name, "medium.zip");
                const zip = path.join(work, "set.zip");
                fs.writeFileSync(zip, await savedBytes(page, saved.href));
                const out = path.join(work, "set");
                const read = JSON.parse(
                    execFileSync("python3", ["-c", "import json, sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nbad = z.testzip()\nz.extractall(sys.argv[2])\nprint(json.dumps({'bad': bad, 'names': z.namelist(), 'stored': [i.compress_type == zipfile.ZIP_STORED for i in z.infolist()]}))", zip, out], { encoding: "utf8" }),
                );
                const expected = [...table[1].clips.map((clip, i) => lineName(1, clip.number, table[1].marks[i])), "ノエル-01-x2.wav"];
                assert.deepEqual(read, { bad: null, names: expected, stored: expected.map(() => true) });
                for (const name of expected.slice(0, -1)) assert.deepEqual(fs.readFileSync(path.join(out, name)), fs.readFileSync(path.join(work, "clips", name)), name);
                const ownSave = (await saveOf(page, 4, 0)).bytes;
                assert.deepEqual(fs.readFileSync(path.join(out, "ノエル-01-x2.wav")), ownSave);
                assert.deepEqual(ownSave, doubled(fs.readFileSync(path.join(work, "clips", "ノエル-01.wav"))));
            });

            if (realTime) {
                // Only Chromium is told here where to put a download (its DevTools protocol);
                // elsewhere the file the page hands over is checked, not the browser's saving.
                test("the browser saves 「まとめて保存」's ZIP file into its download folder", async () => {
                    const { page } = opened;
                    const folder = path.join(work, "downloads");
                    fs.mkdirSync(folder);
                    const session = await page.createCDPSession();
                    await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: folder });
                    await page.evaluate(() => (window.downloadsAllowed = true));
                    await page.click("header button.save-set");
                    const file = path.join(folder, "medium.zip");
                    for (let tries = 0; tries < 100 && !fs.existsSync(file); ++tries) await new Promise((resolve) => setTimeout(resolve, 100));
                    await page.evaluate(() => (window.downloadsAllowed = false));
                    const names = execFileSync("python3", ["-c", "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\nprint(' '.join(z.namelist()))", file], { encoding: "utf8" });
                    assert.equal(names.trim(), [...table[1].clips.map((clip, i) => lineName(1, clip.number, table[1].marks[i])), "ノエル-01-x2.wav"].join(" "));
                });
            }

            for (const [layout, viewport] of [
                ["480 CSS px wide", { width: 480, height: 800, deviceScaleFactor: 1 }],
                ["200% zoom on a 1366 × 768 screen", { width: 683, height: 384, deviceScaleFactor: 2 }],
            ]) {
                test(`at ${layout}, every row's play, ×2 and save lie inside the window, with no sideways scroll`, async () => {
                    const { page } = opened;
                    await page.setViewport(viewport);
                    await framesDrawn(page);
                    const outside = await page.evaluate(() => {
                        const width = document.documentElement.clientWidth;
                        const faults = [];
                        if (document.documentElement.scrollWidth > width) faults.push(`the page scrolls sideways: ${document.documentElement.scrollWidth} > ${width}`);
                        for (const row of document.querySelectorAll("tr.clip")) {
                            for (const selector of ["input[name=start-seconds]", "input[name=length-seconds]", "button.play", "button.around", "input[name=double]", "button.save"]) {
                                const box = row.querySelector(selector).getBoundingClientRect();
                                if (box.left < 0 || box.right > width || box.width === 0) faults.push(`${row.closest("section").id} ${row.querySelector("td.number").textContent} ${selector}`);
                            }
                        }
                        return faults;
                    });
                    assert.deepEqual(outside, []);
                    await page.setViewport({ width: 1300, height: 900 });
                });
            }

            for (const journey of FAN_JOURNEYS) {
                test(`a fan's journey: ${journey.name}`, async () => {
                    const { page } = opened;
                    await page.reload();
                    await watch(page);
                    const found = table[NOEL].clips[2];
                    const counted = await takeJourney(page, journey.actions);
                    for (const [kind, most] of Object.entries(journey.most)) assert.ok(counted[kind] <= most, `${counted[kind]} ${kind} actions, at most ${most}`);
                    const heard = await page.evaluate(() => window.heard);
                    await journey.check({ page, work, table, heard, count: await sampleCount(page, NOEL) }, found);
                    await pause(page);
                });
            }

            test("「拡大 ＋」 zooms on the chosen line and keeps it in view", async () => {
                const { page } = opened;
                await page.click("#source-5 tr.clip:nth-child(9) td.number");
                for (let i = 0; i < 6; ++i) await page.click("#source-5 .zoom-in");
                const clip = (await clipsShown(page))[NOEL][8];
                const { samplesPerPixel, scroll } = await plotView(page, NOEL);
                const width = await page.$eval("#source-5 canvas.wave", (canvas) => canvas.clientWidth);
                const at = (sample) => PLOT_LEFT + sample / samplesPerPixel - scroll;
                assert.equal(samplesPerPixel, wholeSamplesPerPixel(await sampleCount(page, NOEL)) / 64);
                assert.ok(at(clip.start) < width && at(clip.start + clip.length) > 0, `the line at ${at(clip.start)} in a view ${width} wide`);
                await page.click("#source-5 .zoom-whole");
            });

            test("has no serious or critical accessibility fault", () => checkAccessibility(opened.page));

            test("makes no request and logs no error", () => assertQuiet(opened.seen));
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
                    ["empty.bin", "0.000秒　セリフは見つかりませんでした。", 0],
                    ["silent.bin", "2.000秒　セリフは見つかりませんでした。", 0],
                ]);
                assert.deepEqual(await page.$$eval("nav a", (all) => all.map((a) => a.textContent)), ["empty.bin", "silent.bin"]);
                await page.keyboard.press("ArrowDown");
                await page.keyboard.press(" ");
                await page.click(".zoom-in");
                assertQuiet(seen);
                await page.close();
                fs.rmSync(work, { recursive: true, force: true });
            });
        });

        describe("the page of a file that is not one of the CD's", () => {
            test("saves its lines and its set under the file's own name, as --export does", async () => {
                const work = temporaryDirectory();
                fs.writeFileSync(path.join(work, "voice.bin"), FIXTURE);
                plomclips(work, ["voice.bin", "--page", "page.html", "--export", "clips", "--names", "characters"]);
                const { page, seen } = await openPage(browser, path.join(work, "page.html"));
                for (let i = 0; i < FIXTURE_CLIPS.length; ++i) {
                    const saved = await saveOf(page, 0, i);
                    assert.equal(saved.name, `voice-0${i + 1}.wav`);
                    assert.deepEqual(saved.bytes, fs.readFileSync(path.join(work, "clips", saved.name)));
                }
                await page.click("input[name=all]");
                await page.click("section.source button.save-set");
                assert.equal((await lastSaved(page)).name, "voice.zip");
                await page.click("header button.save-set");
                assert.equal((await lastSaved(page)).name, "voice.zip");
                assertQuiet(seen);
                await page.close();
                fs.rmSync(work, { recursive: true, force: true });
            });
        });
    });
}

for (const name of drivable) suites(name);
