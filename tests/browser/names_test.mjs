// File names that hold markup, parsed back by a real browser: headless Chromium opens the
// page that plomclips wrote for sources named with quotes, a tab and an event handler, and
// each name must come back as the very text it is, in the attributes and the headings, with
// no attribute and no script of its own. Exits 77 (skipped) where node_modules or Chromium
// is missing.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { pathToFileURL } from "node:url";

import { launch, missing } from "./chromium.mjs";

const why = missing();
if (why) {
    console.log(`skipped: ${why}`);
    process.exit(77);
}

const PLOMCLIPS = process.env.PLOMCLIPS;
assert.ok(PLOMCLIPS, "PLOMCLIPS names the program");

// A second of silence with one line of a 100 Hz square wave in it.
function oneLine() {
    const samples = Buffer.alloc(11025);
    for (let i = 0; i < 3000; ++i) samples[2000 + i] = (Math.floor(i / 55) % 2 === 0 ? 90 : -90) & 0xff;
    return samples;
}

// Names that would end an attribute, open one of their own or hold a tab; the second one's
// folder too. None is a roster file's name, so each heading is its path.
const NAMES = [
    `a" onclick="document.title='taken'" data-x="\tb.bin`,
    `c'\t<b onmouseover=alert(1)>&amp;.bin`,
];
const FOLDER = `d" onclick="x`;

let browser;
before(async () => {
    browser = await launch();
});
after(async () => {
    await browser.close();
});

test("names with quotes, a tab and event handlers come back as they are", async () => {
    const work = fs.mkdtempSync(path.join(process.env.TMPDIR || os.tmpdir(), "plomclips-names-"));
    fs.mkdirSync(path.join(work, FOLDER));
    const sources = [NAMES[0], path.join(FOLDER, NAMES[1])];
    for (const source of sources) fs.writeFileSync(path.join(work, source), oneLine());
    execFileSync(PLOMCLIPS, ["--page", "page.html", "--", ...sources], {
        cwd: work,
        env: { ...process.env, LC_ALL: "C.UTF-8" },
    });
    const page = await browser.newPage();
    const errors = [];
    page.on("pageerror", (error) => errors.push(error.message));
    page.on("dialog", (dialog) => {
        errors.push(`a dialog: ${dialog.message()}`);
        dialog.dismiss();
    });
    await page.goto(pathToFileURL(path.join(work, "page.html")).href);
    const found = await page.$$eval("section.source", (sections) =>
        sections.map((section) => ({
            stem: section.dataset.stem,
            attributes: section.getAttributeNames().sort(),
            heading: section.querySelector("h2").textContent,
        })),
    );
    assert.deepEqual(
        found.map((source) => source.stem),
        NAMES.map((name) => name.slice(0, -4)),
    );
    for (const [i, source] of found.entries()) {
        assert.ok(source.heading.includes(sources[i]), `${JSON.stringify(source.heading)} shows ${JSON.stringify(sources[i])}`);
        assert.ok(
            source.attributes.every((name) => name === "class" || name === "id" || name.startsWith("data-")) &&
                !source.attributes.includes("data-x"),
            `the section has only its own attributes: ${source.attributes}`,
        );
    }
    // No element anywhere took an event handler from a name.
    const handlers = await page.$$eval("*", (all) =>
        all.flatMap((element) => element.getAttributeNames().filter((name) => name.startsWith("on"))),
    );
    assert.deepEqual(handlers, []);
    // A click on each section runs nothing a name brought.
    for (const section of await page.$$("section.source")) await section.click();
    assert.notEqual(await page.title(), "taken");
    assert.deepEqual(errors, []);
    await page.close();
    fs.rmSync(work, { recursive: true, force: true });
});
