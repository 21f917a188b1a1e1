// The browsers that the tests, the benchmark and the README's screenshot drive: the
// system's own Chromium and Firefox (nothing downloaded), each headless with a fresh
// profile and nothing in the background that reaches the network. puppeteer-core drives
// Chromium over its DevTools protocol and Firefox over WebDriver BiDi.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const CHROMIUM = process.env.CHROMIUM || "/usr/bin/chromium";
export const FIREFOX = process.env.FIREFOX || "/usr/bin/firefox-esr";
const EXECUTABLES = { chromium: CHROMIUM, firefox: FIREFOX };
export const BROWSERS = Object.keys(EXECUTABLES);
const here = path.dirname(fileURLToPath(import.meta.url));

// Why the browser ("chromium" or "firefox") cannot be driven here, or "" where it can.
export function missing(name = "chromium") {
    if (!fs.existsSync(path.join(here, "node_modules", "puppeteer-core"))) return "no node_modules: run npm ci in tests/browser";
    if (!fs.existsSync(EXECUTABLES[name])) return `no ${name} at ${EXECUTABLES[name]}`;
    return "";
}

export async function launch(name = "chromium") {
    const { default: puppeteer } = await import("puppeteer-core");
    if (name === "firefox") {
        // puppeteer makes the profile, with its own settings that keep Firefox from the network.
        return puppeteer.launch({
            browser: "firefox",
            executablePath: FIREFOX,
            headless: true,
            extraPrefsFirefox: { "media.autoplay.default": 0 },
        });
    }
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), "plomclips-chromium-"));
    const args = [
        "--headless",
        "--disable-gpu",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        `--user-data-dir=${profile}`,
    ];
    // Chromium's sandbox refuses to run as root.
    if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
    // The headless flag is given above, as it is: puppeteer is not to add a form of its own.
    const browser = await puppeteer.launch({ executablePath: CHROMIUM, headless: false, args });
    const close = browser.close.bind(browser);
    browser.close = async () => {
        await close();
        fs.rmSync(profile, { recursive: true, force: true });
    };
    return browser;
}
