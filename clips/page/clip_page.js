// The clip page: draws each source as plomclips' picture does, plays a clip on a click or
// Space, lets its edges be dragged or typed, and saves it as the WAVE file that
// plomclips --export writes. Everything comes from the page itself; nothing is fetched.
"use strict";

(() => {
    // The layout in CSS pixels, as in the SVG picture: the plot, then the time axis below.
    const LEFT = 20;
    const RIGHT_MARGIN = 40;
    const PLOT_TOP = 4;
    const PLOT_HEIGHT = 100;
    const AXIS_LABEL_GAP = 18;
    const CANVAS_HEIGHT = PLOT_TOP + PLOT_HEIGHT + AXIS_LABEL_GAP + 8;
    const COLUMNS = 1000;
    const TICK_STEPS = [0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 30, 60, 120, 300, 600, 1800, 3600];
    const MOST_TICKS = 20;
    // How near an edge, in pixels, a press takes hold of it.
    const EDGE_REACH = 4;
    const INT32_MAX = 2147483647;

    const rate = Number(document.body.dataset.rate);
    const onWindows =
        /^Win/.test(navigator.platform) || (navigator.userAgentData && navigator.userAgentData.platform === "Windows");
    const player = document.getElementById("player");
    const sources = [];
    const allClips = [];
    let selected = null;
    let playing = null;
    let playUrl = null;

    function decodeSamples(text) {
        const binary = atob(text.trim());
        const bytes = new Uint8Array(binary.length);
        for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
        return bytes;
    }

    // The smallest and largest sample of each column, as plomclips' picture takes them.
    function waveColumns(samples) {
        const perColumn = Math.max(1, Math.ceil(samples.length / COLUMNS));
        const count = Math.ceil(samples.length / perColumn);
        const low = new Int8Array(count);
        const high = new Int8Array(count);
        for (let column = 0; column < count; ++column) {
            let min = 127;
            let max = -128;
            const end = Math.min(samples.length, (column + 1) * perColumn);
            for (let i = column * perColumn; i < end; ++i) {
                const value = (samples[i] << 24) >> 24;
                if (value < min) min = value;
                if (value > max) max = value;
            }
            low[column] = min;
            high[column] = max;
        }
        return { perColumn, count, low, high };
    }

    function tickStep(seconds) {
        for (const step of TICK_STEPS) if (seconds / step <= MOST_TICKS) return step;
        return Math.ceil(seconds / MOST_TICKS / 3600) * 3600;
    }

    function shortNumber(value) {
        return String(Number(value.toFixed(2)));
    }

    function decibels(peak) {
        return 20 * Math.log10(Math.max(peak, 1) / 128);
    }

    function peakOf(samples, start, length) {
        let peak = 0;
        for (let i = start; i < start + length; ++i) {
            const value = (samples[i] << 24) >> 24;
            const magnitude = value < 0 ? -value : value;
            if (magnitude > peak) peak = magnitude;
        }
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

    function commandFor(source, clip) {
        const form = onWindows ? source.commandPromptCommand : source.posixCommand;
        if (!form || clip.start + clip.length > INT32_MAX) return "";
        return form.replace("{start}", String(clip.start)).replace("{length}", String(clip.length));
    }

    function xOf(source, sample) {
        return LEFT + sample / source.columns.perColumn;
    }

    function sampleAt(source, x) {
        return Math.round((x - LEFT) * source.columns.perColumn);
    }

    function draw(source) {
        const context = source.context;
        const columns = source.columns;
        const width = Math.max(columns.count, 1);
        context.clearRect(0, 0, source.width, CANVAS_HEIGHT);
        context.fillStyle = "#ffffff";
        context.fillRect(0, 0, source.width, CANVAS_HEIGHT);
        context.fillStyle = "#f4f4f4";
        context.fillRect(LEFT, PLOT_TOP, width, PLOT_HEIGHT);
        context.strokeStyle = "#909090";
        context.lineWidth = 1;
        context.strokeRect(LEFT, PLOT_TOP, width, PLOT_HEIGHT);

        context.font = "11px sans-serif";
        context.textAlign = "center";
        for (const clip of source.clips) {
            const left = xOf(source, clip.start);
            const clipWidth = Math.max(1, xOf(source, clip.start + clip.length) - left);
            context.fillStyle = "rgba(240, 160, 48, 0.45)";
            context.fillRect(left, PLOT_TOP, clipWidth, PLOT_HEIGHT);
            context.fillStyle = "#6a3d00";
            context.fillText(String(clip.number), left + clipWidth / 2, PLOT_TOP + 13);
        }

        const middle = PLOT_TOP + PLOT_HEIGHT / 2;
        const scale = (PLOT_HEIGHT / 2 - 2) / 128;
        context.strokeStyle = "#1f4e9e";
        context.beginPath();
        for (let column = 0; column < columns.count; ++column) {
            let min = columns.low[column];
            let max = columns.high[column];
            if (max < min) min = max = 0;
            const high = middle - max * scale;
            // A column of silence still shows, as a line one pixel high.
            const low = Math.max(high + 1, middle - min * scale);
            context.moveTo(LEFT + column + 0.5, high);
            context.lineTo(LEFT + column + 0.5, low);
        }
        context.stroke();

        if (selected && selected.source === source) {
            const left = xOf(source, selected.start);
            const right = Math.max(left + 1, xOf(source, selected.start + selected.length));
            context.fillStyle = "#6a3d00";
            context.fillRect(left, PLOT_TOP + PLOT_HEIGHT - 3, right - left, 3);
        }

        const seconds = source.samples.length / rate;
        const step = tickStep(seconds);
        const axis = PLOT_TOP + PLOT_HEIGHT;
        context.strokeStyle = "#606060";
        context.fillStyle = "#404040";
        context.beginPath();
        for (let tick = 0; tick * step <= seconds + 1e-9; ++tick) {
            const x = xOf(source, Math.round(tick * step * rate));
            context.moveTo(x, axis);
            context.lineTo(x, axis + 5);
            context.fillText(shortNumber(tick * step), x, axis + AXIS_LABEL_GAP);
        }
        context.stroke();
        context.textAlign = "left";
        context.fillText("秒", LEFT + width + 8, axis + AXIS_LABEL_GAP);
    }

    // Shows the clip's current edges everywhere: its element, inputs, times, peak,
    // command, save link and shading.
    function update(clip, options = {}) {
        const source = clip.source;
        clip.row.dataset.start = String(clip.start);
        clip.row.dataset.length = String(clip.length);
        if (options.from !== clip.startInput) clip.startInput.value = String(clip.start);
        if (options.from !== clip.lengthInput) clip.lengthInput.value = String(clip.length);
        clip.startInput.classList.remove("invalid");
        clip.lengthInput.classList.remove("invalid");
        clip.startSeconds.textContent = (clip.start / rate).toFixed(3);
        clip.lengthSeconds.textContent = (clip.length / rate).toFixed(3);
        if (options.keepPeak !== true) clip.peak = peakOf(source.samples, clip.start, clip.length);
        clip.peakCell.textContent = decibels(clip.peak).toFixed(1);
        const command = commandFor(source, clip);
        clip.command.textContent = command;
        clip.copyButton.disabled = command === "";
        const double = clip.doubleBox.checked;
        if (clip.saveUrl) URL.revokeObjectURL(clip.saveUrl);
        const bytes = waveBytes(source, clip.start, clip.length, double ? rate * 2 : rate);
        clip.saveUrl = URL.createObjectURL(new Blob([bytes], { type: "audio/wav" }));
        clip.saveLink.href = clip.saveUrl;
        if (options.redraw !== false) draw(source);
    }

    // Marks the clip chosen; chosen by the keyboard, its row is scrolled into sight.
    function select(clip, options = {}) {
        const before = selected;
        selected = clip;
        for (const other of allClips) other.row.classList.toggle("selected", other === clip);
        if (before && before.source !== clip.source) draw(before.source);
        draw(clip.source);
        if (options.scroll) clip.row.scrollIntoView({ block: "nearest" });
    }

    function play(clip) {
        select(clip);
        if (playUrl) URL.revokeObjectURL(playUrl);
        playUrl = URL.createObjectURL(new Blob([waveBytes(clip.source, clip.start, clip.length, rate)], { type: "audio/wav" }));
        playing = clip;
        player.src = playUrl;
        // Loading resets the rate to the default one: both say the same. No pitch
        // correction, so that a line sampled at 22050 sounds as it was spoken.
        const speed = clip.doubleBox.checked ? 2 : 1;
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

    function movePlayhead() {
        for (const source of sources) {
            // It stays where a pause leaves it, and goes when the clip has played to its end.
            const shown = playing && playing.source === source && player.currentTime > 0 && !player.ended;
            source.playhead.style.display = shown ? "block" : "none";
            if (shown) {
                const sample = playing.start + Math.min(player.currentTime * rate, playing.length);
                source.playhead.style.left = xOf(source, sample) + "px";
            }
        }
        if (playing && !player.paused && !player.ended) requestAnimationFrame(movePlayhead);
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

    function element(tag, properties = {}, children = []) {
        const made = document.createElement(tag);
        Object.assign(made, properties);
        for (const child of children) made.append(child);
        return made;
    }

    const HEADINGS = [
        "番号",
        "再生",
        "先頭バイト",
        "長さバイト",
        "先頭秒",
        "長さ秒",
        "ピーク dB",
        "plomwave で切り出すコマンド",
        "",
        "2 倍速",
        "",
    ];

    function clipRow(source, clip) {
        const row = element("tr", { className: "clip" });
        clip.row = row;
        const playButton = element("button", { type: "button", className: "play", textContent: "▶", title: "再生" });
        playButton.addEventListener("click", () => play(clip));
        clip.startInput = element("input", { type: "number", name: "start", min: "0", step: "1" });
        clip.lengthInput = element("input", { type: "number", name: "length", min: "1", step: "1" });
        clip.startInput.max = String(source.samples.length - 1);
        clip.lengthInput.max = String(source.samples.length);
        for (const input of [clip.startInput, clip.lengthInput]) {
            input.addEventListener("input", () => edited(clip, input));
            // Leaving the field shows the edges in force again, where the text typed was not taken.
            input.addEventListener("blur", () => update(clip, { keepPeak: true, redraw: false }));
            input.addEventListener("focus", () => select(clip));
        }
        clip.startSeconds = element("td");
        clip.lengthSeconds = element("td");
        clip.peakCell = element("td");
        clip.command = element("code", { className: "command" });
        clip.copyButton = element("button", { type: "button", className: "copy", textContent: "コピー" });
        clip.copyButton.addEventListener("click", () => copyCommand(clip));
        clip.doubleBox = element("input", { type: "checkbox", name: "double", title: "2 倍速" });
        clip.doubleBox.addEventListener("change", () => {
            update(clip, { keepPeak: true, redraw: false });
            if (playing === clip && !player.paused) {
                player.defaultPlaybackRate = player.playbackRate = clip.doubleBox.checked ? 2 : 1;
            }
        });
        const name = source.stem + "-" + String(clip.number).padStart(2, "0") + ".wav";
        clip.saveLink = element("a", { className: "save", textContent: "保存", download: name });
        row.append(
            element("td", { className: "number", textContent: String(clip.number) }),
            element("td", {}, [playButton]),
            element("td", {}, [clip.startInput]),
            element("td", {}, [clip.lengthInput]),
            clip.startSeconds,
            clip.lengthSeconds,
            clip.peakCell,
            element("td", { className: "command-cell" }, [clip.command]),
            element("td", {}, [clip.copyButton]),
            element("td", {}, [element("label", {}, [clip.doubleBox])]),
            element("td", {}, [clip.saveLink]),
        );
        row.addEventListener("click", (event) => {
            if (event.target === row || event.target.tagName === "TD") select(clip);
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
        const clip = drag.clip;
        const count = clip.source.samples.length;
        const sample = sampleAt(clip.source, x);
        const end = clip.start + clip.length;
        if (drag.edge === "start") {
            clip.start = Math.min(Math.max(sample, 0), end - 1);
            clip.length = end - clip.start;
        } else {
            clip.length = Math.min(Math.max(sample, clip.start + 1), count) - clip.start;
        }
        update(clip);
    }

    function setUpPlot(source, frame) {
        const canvas = element("canvas", { className: "wave" });
        const ratio = window.devicePixelRatio || 1;
        source.width = LEFT + Math.max(source.columns.count, 1) + RIGHT_MARGIN;
        canvas.width = Math.round(source.width * ratio);
        canvas.height = Math.round(CANVAS_HEIGHT * ratio);
        canvas.style.width = source.width + "px";
        canvas.style.height = CANVAS_HEIGHT + "px";
        source.context = canvas.getContext("2d");
        source.context.scale(ratio, ratio);
        source.playhead = element("div", { className: "playhead" });
        source.playhead.style.top = PLOT_TOP + "px";
        source.playhead.style.height = PLOT_HEIGHT + "px";
        frame.append(canvas, source.playhead);

        let drag = null;
        const pointX = (event) => event.clientX - canvas.getBoundingClientRect().left;
        canvas.addEventListener("pointerdown", (event) => {
            const found = hit(source, pointX(event));
            if (!found) return;
            if (found.edge) {
                drag = found;
                select(found.clip);
                canvas.setPointerCapture(event.pointerId);
                canvas.classList.add("dragging");
            } else {
                play(found.clip);
            }
            event.preventDefault();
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
            drag = null;
            canvas.classList.remove("dragging");
        };
        canvas.addEventListener("pointerup", release);
        canvas.addEventListener("pointercancel", release);
    }

    function setUpSource(section) {
        const source = {
            section,
            stem: section.dataset.stem,
            posixCommand: section.dataset.posixCommand,
            commandPromptCommand: section.dataset.commandPromptCommand,
            samples: decodeSamples(section.querySelector("script.samples").textContent),
            clips: [],
        };
        source.columns = waveColumns(source.samples);
        const frame = element("div", { className: "plot-frame" });
        section.append(frame);
        setUpPlot(source, frame);
        const found = JSON.parse(section.querySelector("script.clips").textContent);
        if (found.length > 0) {
            const table = element("table", { className: "clips" });
            const headings = element("tr");
            for (const text of HEADINGS) headings.append(element("th", { textContent: text }));
            table.append(element("thead", {}, [headings]));
            const body = element("tbody");
            found.forEach(([start, length, peak], index) => {
                const clip = { source, number: index + 1, start, length, peak };
                source.clips.push(clip);
                allClips.push(clip);
                body.append(clipRow(source, clip));
                update(clip, { keepPeak: true, redraw: false });
            });
            table.append(body);
            section.append(table);
        }
        draw(source);
        return source;
    }

    document.addEventListener("keydown", (event) => {
        const target = event.target;
        // Keys typed into a field or given to a check box stay theirs.
        if (target instanceof HTMLInputElement || event.altKey || event.ctrlKey || event.metaKey || allClips.length === 0) return;
        const at = selected ? allClips.indexOf(selected) : -1;
        if (event.key === "ArrowDown" || event.key === "ArrowRight") {
            select(allClips[Math.min(at + 1, allClips.length - 1)], { scroll: true });
        } else if (event.key === "ArrowUp" || event.key === "ArrowLeft") {
            select(allClips[Math.max(at - 1, 0)], { scroll: true });
        } else if (event.key === " ") {
            play(selected || allClips[0]);
        } else {
            return;
        }
        event.preventDefault();
    });
    player.addEventListener("play", () => requestAnimationFrame(movePlayhead));
    player.addEventListener("ended", movePlayhead);
    player.addEventListener("pause", movePlayhead);

    for (const section of document.querySelectorAll("section.source")) sources.push(setUpSource(section));
    performance.mark("drawn");
    document.documentElement.dataset.drawn = "yes";
})();
