// Headless Chromium alone, as tests/browser/browsers.mjs launches it.
export { CHROMIUM, launch, missing } from "./browsers.mjs";
