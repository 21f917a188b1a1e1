// Headless Chromium as the tests, the benchmark and the README's screenshot drive it: the
// system's own browser (nothing downloaded), a fresh profile, nothing in the background
// that reaches the network.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const CHROMIUM = process.env.CHROMIUM || "/usr/bin/chromium";
const here = path.dirname(fileURLToPath(import.meta.url));

// Why the browser cannot be driven here, or "" where it can.
export function missing() {
    if (!fs.existsSync(path.join(here, "node_modules", "puppeteer-core"))) return "no node_modules: run npm ci in tests/browser";
    if (!fs.existsSync(CHROMIUM)) return `no Chromium at ${CHROMIUM}`;
    return "";
}

export async function launch() {
    const { default: puppeteer } = await import("puppeteer-core");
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
