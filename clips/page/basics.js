// The clip page: draws each source as plomclips' picture does, at any zoom down to single
// samples; plays a line, with what lies around it, or the source from any point, on a click
// or a key; lets a line's edges be dragged, typed in seconds (or bytes) or moved by keys,
// with undo; and saves a line, or a chosen set as one ZIP file, as the WAVE files that
// plomclips --export --names characters writes. Everything comes from the page itself;
// nothing is fetched. The build joins this file and the others of clips/page/ into one
// script, in the order CMakeLists.txt gives, inside one function.

// What the picture and the page draw alike, as plomclips hands it over, in CSS pixels.
const LAYOUT = JSON.parse(document.getElementById("layout").textContent);
const { left: LEFT, rightMargin: RIGHT_MARGIN, plotHeight: PLOT_HEIGHT, axisLabelGap: AXIS_LABEL_GAP } = LAYOUT;
const COLOURS = LAYOUT.colours;
// The page's own: the plot's place in its canvas, with the time axis below.
const PLOT_TOP = 4;
const CANVAS_HEIGHT = PLOT_TOP + PLOT_HEIGHT + AXIS_LABEL_GAP + 8;
// The keys' steps for an edge, in seconds.
const SMALL_STEP = 0.01;
const LARGE_STEP = 0.1;
const INT32_MAX = 2147483647;
// What can be heard around a line, in seconds, and what is heard until the page is told otherwise.
const AROUND_CHOICES = [0, 1, 2, 3];
const DEFAULT_AROUND = 2;

const rate = Number(document.body.dataset.rate);
const onWindows =
    /^Win/.test(navigator.platform) || (navigator.userAgentData && navigator.userAgentData.platform === "Windows");
const player = document.getElementById("player");
const sources = [];
const allClips = [];
let selected = null;

function element(tag, properties = {}, children = []) {
    const made = document.createElement(tag);
    Object.assign(made, properties);
    for (const child of children) made.append(child);
    return made;
}

// The source's bytes from the page's base64: by the browser's own decoder where it has one,
// which is several times faster than going through a string.
function decodeSamples(text) {
    if (typeof Uint8Array.fromBase64 === "function") return Uint8Array.fromBase64(text.trim());
    const binary = atob(text.trim());
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
}

const signed = (byte) => (byte << 24) >> 24;

function shortNumber(value) {
    return String(Number(value.toFixed(3)));
}

function decibels(peak) {
    return 20 * Math.log10(Math.max(peak, 1) / 128);
}

function peakOf(samples, start, length) {
    let peak = 0;
    for (let i = start; i < start + length; ++i) peak = Math.max(peak, Math.abs(signed(samples[i])));
    return peak;
}

// The page's settings, kept by the browser for the next time it is opened; where it keeps
// nothing (storage turned off), the defaults.
function setting(name, fallback) {
    try {
        const value = window.localStorage.getItem("plomclips." + name);
        return value === null ? fallback : value;
    } catch {
        return fallback;
    }
}

function keepSetting(name, value) {
    try {
        window.localStorage.setItem("plomclips." + name, String(value));
    } catch {
        // Not kept: the page works as it is until it is closed.
    }
}

// A count of samples in seconds to the millisecond, as the table of plomclips writes them:
// 0.653, and from a minute on 1:02.500.
function secondsText(samples) {
    const milliseconds = Math.round((samples / rate) * 1000);
    if (milliseconds < 60000) return (milliseconds / 1000).toFixed(3);
    const rest = ((milliseconds % 60000) / 1000).toFixed(3).padStart(6, "0");
    return `${Math.floor(milliseconds / 60000)}:${rest}`;
}

// Seconds as a fan types them: 0.653, .5, 2, 1:02.5 (minutes and seconds), in full-width
// digits too, with 秒 or s after them; NaN for anything else.
function parseSeconds(text) {
    const plain = text
        .trim()
        .replace(/[０-９．：]/g, (c) => String.fromCharCode(c.charCodeAt(0) - 0xfee0))
        .replace(/\s*(秒|s)$/i, "");
    const parts = /^(?:(\d+):)?(\d+(?:\.\d*)?|\.\d+)$/.exec(plain);
    if (!parts) return NaN;
    const seconds = Number(parts[2]);
    if (parts[1] !== undefined && seconds >= 60) return NaN;
    return (parts[1] !== undefined ? Number(parts[1]) * 60 : 0) + seconds;
}

function parseBytes(text) {
    const plain = text.trim();
    return /^[0-9]+$/.test(plain) ? Number(plain) : NaN;
}
