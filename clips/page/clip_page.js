// The clip page: draws each source as plomclips' picture does, at any zoom down to single
// samples; plays a clip, or the source from any point, on a click or a key; lets a clip's
// edges be dragged, typed or moved by keys, with undo; and saves a clip, or a chosen set
// as one ZIP file, as the WAVE files that plomclips --export writes. Everything comes from
// the page itself; nothing is fetched.
"use strict";

(() => {
    // What the picture and the page draw alike, as plomclips hands it over, in CSS pixels.
    const LAYOUT = JSON.parse(document.getElementById("layout").textContent);
    const { left: LEFT, rightMargin: RIGHT_MARGIN, plotHeight: PLOT_HEIGHT, axisLabelGap: AXIS_LABEL_GAP } = LAYOUT;
    const COLOURS = LAYOUT.colours;
    // The page's own: the plot's place in its canvas, with the time axis below.
    const PLOT_TOP = 4;
    const CANVAS_HEIGHT = PLOT_TOP + PLOT_HEIGHT + AXIS_LABEL_GAP + 8;
    // Zoomed in, ticks may come closer than the whole source's steps allow.
    const ZOOMED_TICK_STEPS = [0.001, 0.002, 0.005, 0.01, 0.02, 0.05].concat(LAYOUT.tickSteps);
    // Each zoom step halves the samples a pixel holds, down to a sample 8 pixels wide.
    const FINEST_SAMPLES_PER_PIXEL = 1 / 8;
    // How near an edge, in pixels, a press takes hold of it.
    const EDGE_REACH = 4;
    // The keys' steps for an edge, and what is heard around a clip, in seconds.
    const SMALL_STEP = 0.01;
    const LARGE_STEP = 0.1;
    const SURROUNDINGS = 1;
    const INT32_MAX = 2147483647;
    // A ZIP file's sizes and offsets are 32-bit, its count of entries 16-bit.
    const ZIP_MOST_BYTES = 0xffffffff;
    const ZIP_MOST_ENTRIES = 0xffff;

    // The keys the page lists on itself; the handler below gives each its job.
    const KEYS = [
        ["↑ ↓", "前・次の声を選ぶ"],
        ["スペース", "選んだ声を再生・停止（Shift と一緒に押すと前後 1 秒も）"],
        ["Esc", "停止"],
        ["← →", "終わりの端を 0.01 秒動かす（Shift と一緒に押すと 0.1 秒）"],
        [", .", "先頭の端を 0.01 秒動かす（Shift と一緒に押すと 0.1 秒）"],
        ["X", "2 倍速の入り・切り"],
        ["S", "保存"],
        ["C", "まとめて保存に入れる・外す"],
        ["Z", "その声の最後の変更を取り消す"],
        ["R", "その声を plomclips が見つけた範囲に戻す"],
        ["+ −", "その声の波形を拡大・縮小（Ctrl か ⌘ を押しながらホイールでも）"],
    ];

    const rate = Number(document.body.dataset.rate);
    const onWindows =
        /^Win/.test(navigator.platform) || (navigator.userAgentData && navigator.userAgentData.platform === "Windows");
    const player = document.getElementById("player");
    const sources = [];
    const allClips = [];
    let selected = null;
    // What plays: a source, the first sample and the count, and the clip it is of, if any.
    let playing = null;
    let playUrl = null;
    const setButtons = [];

    function element(tag, properties = {}, children = []) {
        const made = document.createElement(tag);
        Object.assign(made, properties);
        for (const child of children) made.append(child);
        return made;
    }

    function decodeSamples(text) {
        const binary = atob(text.trim());
        const bytes = new Uint8Array(binary.length);
        for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
        return bytes;
    }

    const signed = (byte) => (byte << 24) >> 24;

    // The first step that leaves at most mostTicks ticks over the seconds shown.
    function tickStep(seconds, zoomed) {
        const steps = zoomed ? ZOOMED_TICK_STEPS : LAYOUT.tickSteps;
        for (const step of steps) if (seconds / step <= LAYOUT.mostTicks) return step;
        return Math.ceil(seconds / LAYOUT.mostTicks / 3600) * 3600;
    }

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

    // The WAVE file of plomclips --export: a 44-byte header, then the samples moved to
    // unsigned 8-bit, with no pad byte.
    function waveBytes(source, start, length, declaredRate) {
        const bytes = new Uint8Array(44 + length);
        const view = new DataView(bytes.buffer);
        const code = (at, text) => {
            for (let i = 0; i < 4; ++i) bytes[at + i] = text.charCodeAt(i);
        };
        code(0, "RIFF");
        view.setUint32(4, 36 + length, true);
        code(8, "WAVE");
        code(12, "fmt ");
        view.setUint32(16, 16, true);
        view.setUint16(20, 1, true);
        view.setUint16(22, 1, true);
        view.setUint32(24, declaredRate, true);
        view.setUint32(28, declaredRate, true);
        view.setUint16(32, 1, true);
        view.setUint16(34, 8, true);
        code(36, "data");
        view.setUint32(40, length, true);
        const samples = source.samples;
        for (let i = 0; i < length; ++i) bytes[44 + i] = samples[start + i] ^ 0x80;
        return bytes;
    }

    // A clip's own file name: its name as --export gives it, "-x2" added where it declares twice the rate.
    // The stem and two-digit number follow clip_name in clips/report.cpp: the two are kept alike.
    function clipName(clip) {
        return clip.source.stem + "-" + String(clip.number).padStart(2, "0") + (clip.doubleBox.checked ? "-x2" : "") + ".wav";
    }

    function clipFile(clip) {
        const declaredRate = clip.doubleBox.checked ? rate * 2 : rate;
        return { name: clipName(clip), bytes: waveBytes(clip.source, clip.start, clip.length, declaredRate) };
    }

    const CRC_TABLE = (() => {
        const table = new Uint32Array(256);
        for (let n = 0; n < 256; ++n) {
            let c = n;
            for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
            table[n] = c >>> 0;
        }
        return table;
    })();

    function crc32(bytes) {
        let crc = 0xffffffff;
        for (let i = 0; i < bytes.length; ++i) crc = CRC_TABLE[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
        return (crc ^ 0xffffffff) >>> 0;
    }

    // A ZIP file of stored entries, their names in UTF-8, dated now; null where it cannot hold them.
    function zipBytes(files) {
        const now = new Date();
        const time = (now.getHours() << 11) | (now.getMinutes() << 5) | (now.getSeconds() >> 1);
        const date = ((Math.max(now.getFullYear(), 1980) - 1980) << 9) | ((now.getMonth() + 1) << 5) | now.getDate();
        const encoder = new TextEncoder();
        const entries = files.map((file) => ({ name: encoder.encode(file.name), bytes: file.bytes, crc: crc32(file.bytes) }));
        const localSize = entries.reduce((sum, entry) => sum + 30 + entry.name.length + entry.bytes.length, 0);
        const centralSize = entries.reduce((sum, entry) => sum + 46 + entry.name.length, 0);
        if (entries.length > ZIP_MOST_ENTRIES || localSize + centralSize + 22 > ZIP_MOST_BYTES) return null;
        const zip = new Uint8Array(localSize + centralSize + 22);
        const view = new DataView(zip.buffer);
        let at = 0;
        // The fields that a local header and the central directory share, from "version needed".
        const common = (entry) => {
            view.setUint16(at, 20, true); // version 2.0
            view.setUint16(at + 2, 0x0800, true); // names in UTF-8
            view.setUint16(at + 4, 0, true); // stored
            view.setUint16(at + 6, time, true);
            view.setUint16(at + 8, date, true);
            view.setUint32(at + 10, entry.crc, true);
            view.setUint32(at + 14, entry.bytes.length, true);
            view.setUint32(at + 18, entry.bytes.length, true);
            view.setUint16(at + 22, entry.name.length, true);
            view.setUint16(at + 24, 0, true); // no extra field
            at += 26;
        };
        for (const entry of entries) {
            entry.offset = at;
            view.setUint32(at, 0x04034b50, true);
            at += 4;
            common(entry);
            zip.set(entry.name, at);
            at += entry.name.length;
            zip.set(entry.bytes, at);
            at += entry.bytes.length;
        }
        for (const entry of entries) {
            view.setUint32(at, 0x02014b50, true);
            view.setUint16(at + 4, 20, true); // made by version 2.0
            at += 6;
            common(entry);
            // No comment, disk 0, no attributes, then where the local header is.
            view.setUint32(at + 10, entry.offset, true);
            at += 14;
            zip.set(entry.name, at);
            at += entry.name.length;
        }
        view.setUint32(at, 0x06054b50, true);
        view.setUint16(at + 8, entries.length, true);
        view.setUint16(at + 10, entries.length, true);
        view.setUint32(at + 12, centralSize, true);
        view.setUint32(at + 16, localSize, true);
        return zip;
    }

    function commandFor(source, clip) {
        const form = onWindows ? source.commandPromptCommand : source.posixCommand;
        if (!form || clip.start + clip.length > INT32_MAX) return "";
        return form.replace("{start}", String(clip.start)).replace("{length}", String(clip.length));
    }

    // Where a sample lies across the source's whole plot, and the sample under a point of it.
    function xOf(source, sample) {
        return LEFT + sample / source.samplesPerPixel;
    }

    function sampleAt(source, x) {
        return Math.round((x - LEFT) * source.samplesPerPixel);
    }

    const plotWidth = (source) => Math.max(1, Math.ceil(source.samples.length / source.samplesPerPixel));

    // Draws the part of the source's plot in view: at the whole source's zoom, as the
    // picture draws it, column by column; zoomed in past a sample a pixel, sample by sample.
    function draw(source) {
        const context = source.context;
        const scroll = source.frame.scrollLeft;
        const view = source.viewWidth;
        const width = plotWidth(source);
        const spp = source.samplesPerPixel;
        const ratio = window.devicePixelRatio || 1;
        context.setTransform(ratio, 0, 0, ratio, -scroll * ratio, 0);
        context.globalAlpha = 1;
        context.fillStyle = COLOURS.background;
        context.fillRect(scroll, 0, view, CANVAS_HEIGHT);
        context.fillStyle = COLOURS.plot;
        context.fillRect(LEFT, PLOT_TOP, width, PLOT_HEIGHT);
        context.strokeStyle = COLOURS.frame;
        context.lineWidth = 1;
        context.strokeRect(LEFT, PLOT_TOP, width, PLOT_HEIGHT);

        const firstShown = Math.max(0, sampleAt(source, scroll) - 1);
        const lastShown = Math.min(source.samples.length, sampleAt(source, scroll + view) + 1);
        context.font = "11px sans-serif";
        context.textAlign = "center";
        for (const clip of source.clips) {
            if (clip.start > lastShown || clip.start + clip.length < firstShown) continue;
            const left = xOf(source, clip.start);
            const clipWidth = Math.max(1, xOf(source, clip.start + clip.length) - left);
            context.globalAlpha = COLOURS.clipOpacity;
            context.fillStyle = COLOURS.clip;
            context.fillRect(left, PLOT_TOP, clipWidth, PLOT_HEIGHT);
            context.globalAlpha = 1;
            context.fillStyle = COLOURS.number;
            context.fillText(String(clip.number), left + clipWidth / 2, PLOT_TOP + 13);
        }

        const middle = PLOT_TOP + PLOT_HEIGHT / 2;
        const scale = (PLOT_HEIGHT / 2 - 2) / 128;
        const samples = source.samples;
        context.strokeStyle = COLOURS.wave;
        context.beginPath();
        if (spp >= 1) {
            const firstColumn = Math.max(0, Math.floor(scroll - LEFT));
            const lastColumn = Math.min(width, Math.ceil(scroll + view - LEFT));
            for (let column = firstColumn; column < lastColumn; ++column) {
                const end = Math.min(samples.length, Math.floor((column + 1) * spp));
                let min = 0;
                let max = 0;
                let i = Math.floor(column * spp);
                if (i < end) {
                    min = max = signed(samples[i]);
                    for (++i; i < end; ++i) {
                        const value = signed(samples[i]);
                        if (value < min) min = value;
                        if (value > max) max = value;
                    }
                }
                const high = middle - max * scale;
                // A column of silence still shows, as a line one pixel high.
                const low = Math.max(high + 1, middle - min * scale);
                context.moveTo(LEFT + column + 0.5, high);
                context.lineTo(LEFT + column + 0.5, low);
            }
        } else {
            // Each sample a step as wide as it lasts.
            for (let i = firstShown; i < lastShown; ++i) {
                const y = middle - signed(samples[i]) * scale;
                if (i === firstShown) context.moveTo(xOf(source, i), y);
                else context.lineTo(xOf(source, i), y);
                context.lineTo(xOf(source, i + 1), y);
            }
        }
        context.stroke();

        if (selected && selected.source === source) {
            const left = xOf(source, selected.start);
            const right = Math.max(left + 1, xOf(source, selected.start + selected.length));
            context.fillStyle = COLOURS.number;
            context.fillRect(left, PLOT_TOP + PLOT_HEIGHT - 3, right - left, 3);
        }

        // The ticks are as dense at every zoom as over the whole source.
        const zoom = source.wholeSamplesPerPixel / spp;
        const step = tickStep(samples.length / rate / zoom, zoom > 1);
        const axis = PLOT_TOP + PLOT_HEIGHT;
        const seconds = samples.length / rate;
        context.strokeStyle = COLOURS.tick;
        context.fillStyle = COLOURS.time;
        context.beginPath();
        const firstTick = Math.max(0, Math.floor(firstShown / rate / step) - 1);
        for (let tick = firstTick; tick * step <= seconds + 1e-9 && tick * step * rate <= lastShown + rate * step; ++tick) {
            const x = xOf(source, Math.round(tick * step * rate));
            context.moveTo(x, axis);
            context.lineTo(x, axis + 5);
            context.fillText(shortNumber(tick * step), x, axis + AXIS_LABEL_GAP);
        }
        context.stroke();
        context.textAlign = "left";
        context.fillText("秒", LEFT + width + 8, axis + AXIS_LABEL_GAP);
        movePlayhead();
    }

    // Sizes the canvas to what of the plot the window shows, at the source's zoom: the
    // section's width, given where it is known, so that a page of sources is laid out once.
    function fit(source, available = source.section.clientWidth) {
        const whole = LEFT + plotWidth(source) + RIGHT_MARGIN;
        source.track.style.width = whole + "px";
        source.viewWidth = Math.max(1, Math.min(whole, available || whole));
        const ratio = window.devicePixelRatio || 1;
        source.canvas.width = Math.round(source.viewWidth * ratio);
        source.canvas.height = Math.round(CANVAS_HEIGHT * ratio);
        source.canvas.style.width = source.viewWidth + "px";
        source.canvas.style.height = CANVAS_HEIGHT + "px";
        source.frame.dataset.samplesPerPixel = String(source.samplesPerPixel);
    }

    // Zooms in (steps > 0) or out, keeping the sample at viewX pixels into the view in its place.
    function zoomBy(source, steps, viewX = source.viewWidth / 2) {
        const sample = (source.frame.scrollLeft + viewX - LEFT) * source.samplesPerPixel;
        const spp =
            steps === null
                ? source.wholeSamplesPerPixel
                : Math.min(source.wholeSamplesPerPixel, Math.max(FINEST_SAMPLES_PER_PIXEL, source.samplesPerPixel / 2 ** steps));
        if (spp === source.samplesPerPixel) return;
        source.samplesPerPixel = spp;
        fit(source);
        source.frame.scrollLeft = Math.max(0, LEFT + sample / spp - viewX);
        draw(source);
        source.zoomIn.disabled = spp <= FINEST_SAMPLES_PER_PIXEL;
        source.zoomOut.disabled = source.whole.disabled = spp >= source.wholeSamplesPerPixel;
    }

    // Scrolls the plot, where zoomed, so that the clip is in view.
    function bringIntoView(clip) {
        const source = clip.source;
        const frame = source.frame;
        const left = xOf(source, clip.start);
        const right = xOf(source, clip.start + clip.length);
        if (left < frame.scrollLeft || right > frame.scrollLeft + source.viewWidth) {
            frame.scrollLeft = Math.max(0, (left + right) / 2 - source.viewWidth / 2);
            draw(source);
        }
    }

    const stateOf = (clip) => ({ start: clip.start, length: clip.length, double: clip.doubleBox.checked });
    const sameState = (a, b) => a.start === b.start && a.length === b.length && a.double === b.double;

    // Notes the state a change starts from, so that Z takes the change back.
    function remember(clip, state = stateOf(clip)) {
        const last = clip.history[clip.history.length - 1];
        if (!last || !sameState(last, state)) clip.history.push(state);
    }

    function restore(clip, state) {
        clip.start = state.start;
        clip.length = state.length;
        clip.doubleBox.checked = state.double;
        update(clip);
    }

    function undo(clip) {
        const state = clip.history.pop();
        if (state) restore(clip, state);
    }

    function reset(clip) {
        if (sameState(stateOf(clip), clip.found)) return;
        remember(clip);
        restore(clip, clip.found);
    }

    // Shows the clip's current edges everywhere: its element, inputs, times, peak,
    // command and shading. Its file is made when it is saved.
    function update(clip, options = {}) {
        const source = clip.source;
        const double = clip.doubleBox.checked;
        clip.row.dataset.start = String(clip.start);
        clip.row.dataset.length = String(clip.length);
        if (options.from !== clip.startInput) clip.startInput.value = String(clip.start);
        if (options.from !== clip.lengthInput) clip.lengthInput.value = String(clip.length);
        clip.startInput.classList.remove("invalid");
        clip.lengthInput.classList.remove("invalid");
        clip.startSeconds.textContent = (clip.start / rate).toFixed(3);
        // The seconds of the file saved: a doubled one lasts half as long.
        clip.lengthSeconds.textContent = (clip.length / (double ? rate * 2 : rate)).toFixed(3);
        if (options.keepPeak !== true) clip.peak = peakOf(source.samples, clip.start, clip.length);
        clip.peakCell.textContent = decibels(clip.peak).toFixed(1);
        const command = commandFor(source, clip);
        clip.command.textContent = command;
        clip.copyButton.disabled = command === "";
        if (playing && playing.clip === clip && !player.paused) {
            player.defaultPlaybackRate = player.playbackRate = double ? 2 : 1;
        }
        if (options.redraw !== false) draw(source);
    }

    // Marks the clip chosen: its row takes the focus where asked, and is scrolled into sight.
    function select(clip, options = {}) {
        const before = selected;
        selected = clip;
        for (const other of allClips) {
            other.row.classList.toggle("selected", other === clip);
            other.row.tabIndex = other === clip ? 0 : -1;
        }
        if (before && before.source !== clip.source) draw(before.source);
        if (options.focus) {
            clip.row.focus({ preventScroll: true });
            clip.row.scrollIntoView({ block: "nearest" });
            bringIntoView(clip);
        }
        draw(clip.source);
    }

    function stop() {
        player.pause();
        playing = null;
        movePlayhead();
    }

    // Plays count samples of the source from the first, at the rate of the clip they are of.
    function playSamples(source, first, count, clip = null) {
        if (count <= 0) return;
        if (playUrl) URL.revokeObjectURL(playUrl);
        playUrl = URL.createObjectURL(new Blob([waveBytes(source, first, count, rate)], { type: "audio/wav" }));
        playing = { source, first, count, clip };
        player.src = playUrl;
        // Loading resets the rate to the default one: both say the same. No pitch
        // correction, so that a line sampled at 22050 sounds as it was spoken.
        const speed = clip && clip.doubleBox.checked ? 2 : 1;
        player.preservesPitch = false;
        // The same for browsers that knew it by an older name.
        player.mozPreservesPitch = false;
        player.webkitPreservesPitch = false;
        player.defaultPlaybackRate = speed;
        player.playbackRate = speed;
        player.play().catch((error) => {
            if (error.name !== "AbortError") throw error;
        });
        requestAnimationFrame(movePlayhead);
    }

    const isPlaying = () => playing !== null && !player.paused && !player.ended;

    // Plays the clip, or stops it where it plays; around it, with a second of what surrounds it.
    function toggleClip(clip, around = false) {
        if (isPlaying() && playing.clip === clip) {
            stop();
            return;
        }
        const reach = around ? Math.round(SURROUNDINGS * rate) : 0;
        const first = Math.max(0, clip.start - reach);
        const end = Math.min(clip.source.samples.length, clip.start + clip.length + reach);
        playSamples(clip.source, first, end - first, clip);
    }

    // Puts each source's playhead where the sound is, and keeps it moving while it plays.
    let playheadFrame = false;
    function movePlayhead() {
        for (const source of sources) {
            // It stays where a pause leaves it, and goes when the sound has played to its end.
            const shown = playing && playing.source === source && player.currentTime > 0 && !player.ended;
            source.playhead.style.display = shown ? "block" : "none";
            if (shown) {
                const sample = playing.first + Math.min(player.currentTime * rate, playing.count);
                source.playhead.style.left = xOf(source, sample) + "px";
            }
        }
        if (isPlaying() && !playheadFrame) {
            playheadFrame = true;
            requestAnimationFrame(() => {
                playheadFrame = false;
                movePlayhead();
            });
        }
    }

    function parseBytes(input) {
        const text = input.value.trim();
        return /^[0-9]+$/.test(text) ? Number(text) : NaN;
    }

    // Takes a typed start or length where it leaves the clip inside the source and not empty.
    function edited(clip, input) {
        const start = input === clip.startInput ? parseBytes(input) : clip.start;
        const length = input === clip.lengthInput ? parseBytes(input) : clip.length;
        const valid =
            Number.isSafeInteger(start) && Number.isSafeInteger(length) && length >= 1 &&
            start + length <= clip.source.samples.length;
        input.classList.toggle("invalid", !valid);
        if (!valid) return;
        clip.start = start;
        clip.length = length;
        update(clip, { from: input });
    }

    // Puts an edge at the sample given, never past the other edge or out of the source.
    function setEdge(clip, edge, sample) {
        const end = clip.start + clip.length;
        if (edge === "start") {
            clip.start = Math.min(Math.max(sample, 0), end - 1);
            clip.length = end - clip.start;
        } else {
            clip.length = Math.min(Math.max(sample, clip.start + 1), clip.source.samples.length) - clip.start;
        }
    }

    // Moves an edge by the seconds given.
    function moveEdge(clip, edge, seconds) {
        const step = Math.round(seconds * rate);
        remember(clip);
        setEdge(clip, edge, (edge === "start" ? clip.start : clip.start + clip.length) + step);
        update(clip);
        bringIntoView(clip);
    }

    function copyCommand(clip) {
        const text = clip.command.textContent;
        const done = () => {
            clip.copyButton.textContent = "コピーしました";
            setTimeout(() => (clip.copyButton.textContent = "コピー"), 1500);
        };
        const fallback = () => {
            const range = document.createRange();
            range.selectNodeContents(clip.command);
            const selection = window.getSelection();
            selection.removeAllRanges();
            selection.addRange(range);
            if (document.execCommand("copy")) done();
        };
        if (navigator.clipboard && navigator.clipboard.writeText) {
            navigator.clipboard.writeText(text).then(done, fallback);
        } else {
            fallback();
        }
    }

    // Shows how many clips are chosen, on every 「まとめて保存」 and each source's 「すべて選ぶ」.
    function showChosen() {
        const count = allClips.filter((clip) => clip.chosenBox.checked).length;
        for (const button of setButtons) {
            button.textContent = `まとめて保存（${count} 個）`;
            button.disabled = count === 0;
        }
        for (const source of sources) {
            if (!source.allBox) continue;
            const chosen = source.clips.filter((clip) => clip.chosenBox.checked).length;
            source.allBox.checked = chosen === source.clips.length;
            source.allBox.indeterminate = chosen > 0 && chosen < source.clips.length;
        }
    }

    // Hands a file to the browser to save, as a link to it would. Its URL is kept until
    // the next file of the same kind, since the browser may read it after the click.
    const savedUrls = {};
    function download(kind, bytes, type, name) {
        if (savedUrls[kind]) URL.revokeObjectURL(savedUrls[kind]);
        savedUrls[kind] = URL.createObjectURL(new Blob([bytes], { type }));
        const link = element("a", { href: savedUrls[kind], download: name });
        document.body.append(link);
        link.click();
        link.remove();
    }

    function saveClip(clip) {
        const file = clipFile(clip);
        download("clip", file.bytes, "audio/wav", file.name);
    }

    // One ZIP file of every chosen clip's own file; a name that two would share is told apart.
    function saveSet(status) {
        const chosen = allClips.filter((clip) => clip.chosenBox.checked);
        const used = new Set();
        const files = chosen.map((clip) => {
            const file = clipFile(clip);
            for (let n = 2; used.has(file.name); ++n) file.name = clipName(clip).replace(/\.wav$/, ` (${n}).wav`);
            used.add(file.name);
            return file;
        });
        const zip = zipBytes(files);
        status.textContent = zip ? "" : "ZIP ファイルにできるのは 4 GiB まで、65535 個までです。";
        if (!zip) return;
        const stems = new Set(chosen.map((clip) => clip.source.stem));
        download("set", zip, "application/zip", stems.size === 1 ? `${chosen[0].source.stem}.zip` : "plomclips.zip");
    }

    function setButton(status) {
        const button = element("button", { type: "button", className: "save-set" });
        button.addEventListener("click", () => saveSet(status));
        setButtons.push(button);
        return button;
    }

    const HEADINGS = [
        "選ぶ",
        "番号",
        "再生",
        "2 倍速",
        "保存",
        "先頭バイト",
        "長さバイト",
        "先頭秒",
        "長さ秒",
        "ピーク dB",
        "plomwave で切り出すコマンド",
        "コピー",
    ];

    function clipRow(source, clip) {
        const row = element("tr", { className: "clip", tabIndex: -1 });
        clip.row = row;
        const label = `${source.name} の ${clip.number} 番`;
        clip.chosenBox = element("input", { type: "checkbox", name: "chosen" });
        clip.chosenBox.setAttribute("aria-label", `${label}をまとめて保存に入れる`);
        clip.chosenBox.addEventListener("change", showChosen);
        const playButton = element("button", { type: "button", className: "play", textContent: "▶", title: "再生" });
        playButton.setAttribute("aria-label", `${label}を再生`);
        playButton.addEventListener("click", (event) => toggleClip(clip, event.shiftKey));
        clip.startInput = element("input", { type: "number", name: "start", min: "0", step: "1" });
        clip.lengthInput = element("input", { type: "number", name: "length", min: "1", step: "1" });
        clip.startInput.setAttribute("aria-label", `${label}の先頭バイト`);
        clip.lengthInput.setAttribute("aria-label", `${label}の長さバイト`);
        clip.startInput.max = String(source.samples.length - 1);
        clip.lengthInput.max = String(source.samples.length);
        for (const input of [clip.startInput, clip.lengthInput]) {
            let before = null;
            input.addEventListener("focus", () => (before = stateOf(clip)));
            input.addEventListener("input", () => edited(clip, input));
            // Leaving the field shows the edges in force again, where the text typed was not taken.
            input.addEventListener("blur", () => {
                if (before && !sameState(before, stateOf(clip))) remember(clip, before);
                update(clip, { keepPeak: true, redraw: false });
            });
        }
        clip.startSeconds = element("td", { className: "start-seconds" });
        clip.lengthSeconds = element("td", { className: "length-seconds" });
        clip.peakCell = element("td", { className: "peak" });
        clip.command = element("code", { className: "command" });
        clip.copyButton = element("button", { type: "button", className: "copy", textContent: "コピー" });
        clip.copyButton.setAttribute("aria-label", `${label}のコマンドをコピー`);
        clip.copyButton.addEventListener("click", () => copyCommand(clip));
        clip.doubleBox = element("input", { type: "checkbox", name: "double", checked: clip.found.double });
        clip.doubleBox.setAttribute("aria-label", `${label}を 2 倍速に`);
        clip.doubleBox.addEventListener("change", () => {
            remember(clip, { ...stateOf(clip), double: !clip.doubleBox.checked });
            update(clip, { keepPeak: true, redraw: false });
        });
        const doubleCell = element("td", { className: "double" }, [clip.doubleBox]);
        if (clip.found.double) {
            // plomclips' guess, said beside the box whether it is kept or not.
            doubleCell.append(element("span", { className: "guess", textContent: "22050 Hz らしい" }));
        }
        clip.saveButton = element("button", { type: "button", className: "save", textContent: "保存" });
        clip.saveButton.setAttribute("aria-label", `${label}を保存`);
        clip.saveButton.addEventListener("click", () => saveClip(clip));
        row.append(
            element("td", { className: "chosen" }, [clip.chosenBox]),
            element("td", { className: "number", textContent: String(clip.number) }),
            element("td", {}, [playButton]),
            doubleCell,
            element("td", {}, [clip.saveButton]),
            element("td", {}, [clip.startInput]),
            element("td", {}, [clip.lengthInput]),
            clip.startSeconds,
            clip.lengthSeconds,
            clip.peakCell,
            element("td", { className: "command-cell" }, [clip.command]),
            element("td", {}, [clip.copyButton]),
        );
        // A control or the row itself taking the focus chooses the clip.
        row.addEventListener("focusin", () => {
            if (selected !== clip) select(clip);
        });
        row.addEventListener("click", (event) => {
            if (event.target === row || event.target.tagName === "TD") select(clip, { focus: true });
        });
        return row;
    }

    // The clip edge or clip under a point of the plot.
    function hit(source, x) {
        for (const clip of source.clips) {
            if (Math.abs(x - xOf(source, clip.start)) <= EDGE_REACH) return { clip, edge: "start" };
            if (Math.abs(x - xOf(source, clip.start + clip.length)) <= EDGE_REACH) return { clip, edge: "end" };
        }
        for (const clip of source.clips) {
            if (x >= xOf(source, clip.start) && x <= xOf(source, clip.start + clip.length)) return { clip, edge: null };
        }
        return null;
    }

    function dragTo(drag, x) {
        setEdge(drag.clip, drag.edge, sampleAt(drag.clip.source, x));
        update(drag.clip);
    }

    function setUpPlot(source, section) {
        const tools = element("div", { className: "tools" });
        source.zoomOut = element("button", { type: "button", textContent: "縮小 −", disabled: true });
        source.zoomIn = element("button", { type: "button", textContent: "拡大 ＋" });
        source.whole = element("button", { type: "button", textContent: "全体", disabled: true });
        source.zoomOut.className = "zoom-out";
        source.zoomIn.className = "zoom-in";
        source.whole.className = "zoom-whole";
        source.zoomOut.addEventListener("click", () => zoomBy(source, -1));
        source.zoomIn.addEventListener("click", () => zoomBy(source, 1));
        source.whole.addEventListener("click", () => zoomBy(source, null));
        tools.append(source.zoomOut, source.zoomIn, source.whole);
        section.append(tools);

        source.frame = element("div", { className: "plot-frame", tabIndex: 0 });
        source.frame.setAttribute("role", "region");
        source.frame.setAttribute("aria-label", `${source.name} の波形`);
        source.track = element("div", { className: "plot-track" });
        source.track.style.height = CANVAS_HEIGHT + "px";
        source.canvas = element("canvas", { className: "wave" });
        source.context = source.canvas.getContext("2d");
        source.playhead = element("div", { className: "playhead" });
        source.playhead.style.top = PLOT_TOP + "px";
        source.playhead.style.height = PLOT_HEIGHT + "px";
        source.track.append(source.canvas, source.playhead);
        source.frame.append(source.track);
        section.append(source.frame);
        const canvas = source.canvas;

        let drag = null;
        const pointX = (event) => event.clientX - source.track.getBoundingClientRect().left;
        canvas.addEventListener("pointerdown", (event) => {
            const x = pointX(event);
            const found = hit(source, x);
            event.preventDefault();
            if (found && found.edge) {
                drag = { ...found, before: stateOf(found.clip) };
                select(found.clip);
                canvas.setPointerCapture(event.pointerId);
                canvas.classList.add("dragging");
            } else if (found) {
                select(found.clip);
                found.clip.row.focus({ preventScroll: true });
                toggleClip(found.clip, event.shiftKey);
            } else if (isPlaying()) {
                stop();
            } else {
                const first = Math.min(Math.max(sampleAt(source, x), 0), source.samples.length);
                playSamples(source, first, source.samples.length - first);
            }
        });
        canvas.addEventListener("pointermove", (event) => {
            if (drag) {
                dragTo(drag, pointX(event));
            } else {
                const found = hit(source, pointX(event));
                canvas.classList.toggle("over-edge", Boolean(found && found.edge));
            }
        });
        const release = () => {
            if (drag && !sameState(drag.before, stateOf(drag.clip))) remember(drag.clip, drag.before);
            drag = null;
            canvas.classList.remove("dragging");
        };
        canvas.addEventListener("pointerup", release);
        canvas.addEventListener("pointercancel", release);
        source.frame.addEventListener(
            "wheel",
            (event) => {
                if (!event.ctrlKey && !event.metaKey) return;
                event.preventDefault();
                zoomBy(source, event.deltaY < 0 ? 1 : -1, event.clientX - source.frame.getBoundingClientRect().left);
            },
            { passive: false },
        );
        let pending = false;
        source.frame.addEventListener("scroll", () => {
            if (pending) return;
            pending = true;
            requestAnimationFrame(() => {
                pending = false;
                draw(source);
            });
        });
    }

    function setUpSource(section, status) {
        const source = {
            section,
            name: section.dataset.name,
            stem: section.dataset.stem,
            posixCommand: section.dataset.posixCommand,
            commandPromptCommand: section.dataset.commandPromptCommand,
            samples: decodeSamples(section.querySelector("script.samples").textContent),
            clips: [],
        };
        // The whole source at the picture's columns; each zoom step halves it.
        source.wholeSamplesPerPixel = Math.max(1, Math.ceil(source.samples.length / LAYOUT.columns));
        source.samplesPerPixel = source.wholeSamplesPerPixel;
        setUpPlot(source, section);
        const found = JSON.parse(section.querySelector("script.clips").textContent);
        if (found.length > 0) {
            source.allBox = element("input", { type: "checkbox", name: "all" });
            source.allBox.addEventListener("change", () => {
                for (const clip of source.clips) clip.chosenBox.checked = source.allBox.checked;
                showChosen();
            });
            section.querySelector(".tools").append(
                element("label", { className: "all" }, [source.allBox, "すべて選ぶ"]),
                setButton(status),
            );
            const table = element("table", { className: "clips" });
            const headings = element("tr");
            for (const text of HEADINGS) headings.append(element("th", { textContent: text, scope: "col" }));
            table.append(element("thead", {}, [headings]));
            const body = element("tbody");
            // Each clip as start, length, peak and 1 where plomclips takes it for a line
            // recorded at twice the rate, else 0.
            found.forEach(([start, length, peak, mark], index) => {
                const clip = { source, number: index + 1, start, length, peak, history: [] };
                clip.found = { start, length, double: mark === 1 };
                source.clips.push(clip);
                allClips.push(clip);
                body.append(clipRow(source, clip));
                update(clip, { keepPeak: true, redraw: false });
            });
            table.append(body);
            section.append(element("div", { className: "table-frame" }, [table]));
        }
        return source;
    }

    // Fits and draws every source, the widths read before any is changed.
    function fitAll() {
        const widths = sources.map((source) => source.section.clientWidth);
        sources.forEach((source, i) => fit(source, widths[i]));
        for (const source of sources) draw(source);
    }

    // The clip a key is for: that of the row the focus is in, or the one chosen.
    function clipOf(target) {
        const row = target instanceof Element ? target.closest("tr.clip") : null;
        return (row && allClips.find((clip) => clip.row === row)) || selected;
    }

    // The clip after (+1) or before (−1) the one chosen; with none chosen, the first of the
    // source the focus is in, or of the page.
    function neighbour(target, direction) {
        if (!selected) {
            const section = target instanceof Element ? target.closest("section.source") : null;
            const source = sources.find((candidate) => candidate.section === section && candidate.clips.length > 0);
            return source ? source.clips[0] : allClips[0];
        }
        const at = allClips.indexOf(selected) + direction;
        return allClips[Math.min(Math.max(at, 0), allClips.length - 1)];
    }

    // The keys that act on a clip: that of the focused row, or the one chosen. Each is given
    // the clip, the step (larger with Shift) and the key's event.
    const zoomAtClip = (clip, direction) =>
        zoomBy(clip.source, direction, xOf(clip.source, clip.start + clip.length / 2) - clip.source.frame.scrollLeft);
    const CLIP_KEYS = {
        " ": (clip, step, event) => toggleClip(clip, event.shiftKey),
        ArrowRight: (clip, step) => moveEdge(clip, "end", step),
        ArrowLeft: (clip, step) => moveEdge(clip, "end", -step),
        ".": (clip, step) => moveEdge(clip, "start", step),
        ">": (clip, step) => moveEdge(clip, "start", step),
        ",": (clip, step) => moveEdge(clip, "start", -step),
        "<": (clip, step) => moveEdge(clip, "start", -step),
        x: (clip) => clip.doubleBox.click(),
        s: (clip) => saveClip(clip),
        c: (clip) => clip.chosenBox.click(),
        z: (clip) => undo(clip),
        r: (clip) => reset(clip),
        "+": (clip) => zoomAtClip(clip, 1),
        "=": (clip) => zoomAtClip(clip, 1),
        "-": (clip) => zoomAtClip(clip, -1),
    };

    function handleKey(event) {
        const target = event.target;
        // Keys typed into a field stay the field's; Space and Enter on a control are its own.
        if (target instanceof HTMLInputElement && target.type !== "checkbox") return false;
        const onControl = target instanceof Element && target.closest("button, a, input, summary") !== null;
        if (onControl && (event.key === " " || event.key === "Enter")) return false;
        // The arrows scroll a zoomed plot that has the focus.
        if (target instanceof Element && target.classList.contains("plot-frame") && event.key.startsWith("Arrow")) return false;
        const key = event.key.length === 1 ? event.key.toLowerCase() : event.key;
        if (event.altKey || ((event.ctrlKey || event.metaKey) && key !== "z")) return false;
        if (key === "Escape") {
            stop();
            return true;
        }
        if (allClips.length === 0) return false;
        if (key === "ArrowDown" || key === "ArrowUp") {
            select(neighbour(target, key === "ArrowDown" ? 1 : -1), { focus: true });
            return true;
        }
        if (!Object.prototype.hasOwnProperty.call(CLIP_KEYS, key)) return false;
        const clip = clipOf(target) || neighbour(target, 1);
        if (clip !== selected) select(clip, { focus: true });
        CLIP_KEYS[key](clip, event.shiftKey ? LARGE_STEP : SMALL_STEP, event);
        return true;
    }

    document.addEventListener("keydown", (event) => {
        if (handleKey(event)) event.preventDefault();
    });
    player.addEventListener("play", () => requestAnimationFrame(movePlayhead));
    player.addEventListener("ended", movePlayhead);
    player.addEventListener("pause", movePlayhead);

    // The keys, and a 「まとめて保存」 for the whole page, after the help.
    const help = document.querySelector(".help");
    const keys = element("dl", { className: "keys" });
    for (const [names, job] of KEYS) {
        keys.append(element("div", {}, [element("dt", { textContent: names }), element("dd", { textContent: job })]));
    }
    const status = element("p", { className: "status" });
    status.setAttribute("role", "status");
    help.after(element("details", { className: "key-list", open: true }, [element("summary", { textContent: "キーボードで使う" }), keys]));
    const sections = document.querySelectorAll("section.source");
    if (sections.length > 0) document.querySelector("header").append(element("div", { className: "set" }, [setButton(status), status]));
    for (const section of sections) sources.push(setUpSource(section, status));
    fitAll();
    showChosen();

    // A name in the nav takes the focus to that source's first clip.
    for (const link of document.querySelectorAll("nav a")) {
        link.addEventListener("click", (event) => {
            const source = sources.find((candidate) => "#" + candidate.section.id === link.getAttribute("href"));
            if (!source) return;
            event.preventDefault();
            source.section.scrollIntoView({ block: "start" });
            if (source.clips.length > 0) select(source.clips[0], { focus: true });
        });
    }
    window.addEventListener("resize", fitAll);
    performance.mark("drawn");
    document.documentElement.dataset.drawn = "yes";
})();
