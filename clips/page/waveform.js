// The waveform: each source's plot drawn as the picture draws it, its zoom and scroll, and
// what lies under a point of it.

// Zoomed in, ticks may come closer than the whole source's steps allow.
const ZOOMED_TICK_STEPS = [0.001, 0.002, 0.005, 0.01, 0.02, 0.05].concat(LAYOUT.tickSteps);
// Each zoom step halves the samples a pixel holds, down to a sample 8 pixels wide.
const FINEST_SAMPLES_PER_PIXEL = 1 / 8;
// How near an edge, in pixels, a press takes hold of it.
const EDGE_REACH = 4;
// A line's number on the plot, and ×2 after it where it is saved at twice the rate.
const DOUBLED_SIGN = " ×2";

// The first step that leaves at most mostTicks ticks over the seconds shown.
function tickStep(seconds, zoomed) {
    const steps = zoomed ? ZOOMED_TICK_STEPS : LAYOUT.tickSteps;
    for (const step of steps) if (seconds / step <= LAYOUT.mostTicks) return step;
    return Math.ceil(seconds / LAYOUT.mostTicks / 3600) * 3600;
}

// Where a sample lies across the source's whole plot, and the sample under a point of it.
function xOf(source, sample) {
    return LEFT + sample / source.samplesPerPixel;
}

function sampleAt(source, x) {
    return Math.round((x - LEFT) * source.samplesPerPixel);
}

const plotWidth = (source) => Math.max(1, Math.ceil(source.samples.length / source.samplesPerPixel));

// The samples in view, one either side to spare.
function samplesShown(source) {
    const scroll = source.frame.scrollLeft;
    return {
        first: Math.max(0, sampleAt(source, scroll) - 1),
        last: Math.min(source.samples.length, sampleAt(source, scroll + source.viewWidth) + 1),
    };
}

function drawBackground(source, context) {
    const scroll = source.frame.scrollLeft;
    context.globalAlpha = 1;
    context.fillStyle = COLOURS.background;
    context.fillRect(scroll, 0, source.viewWidth, CANVAS_HEIGHT);
    context.fillStyle = COLOURS.plot;
    context.fillRect(LEFT, PLOT_TOP, plotWidth(source), PLOT_HEIGHT);
    context.strokeStyle = COLOURS.frame;
    context.lineWidth = 1;
    context.strokeRect(LEFT, PLOT_TOP, plotWidth(source), PLOT_HEIGHT);
}

// Each line in view shaded, with its number, and ×2 where it is saved at twice the rate.
function drawClips(source, context, shown) {
    context.font = "11px sans-serif";
    context.textAlign = "center";
    for (const clip of source.clips) {
        if (clip.start > shown.last || clip.start + clip.length < shown.first) continue;
        const left = xOf(source, clip.start);
        const clipWidth = Math.max(1, xOf(source, clip.start + clip.length) - left);
        context.globalAlpha = COLOURS.clipOpacity;
        context.fillStyle = COLOURS.clip;
        context.fillRect(left, PLOT_TOP, clipWidth, PLOT_HEIGHT);
        context.globalAlpha = 1;
        context.fillStyle = COLOURS.number;
        const label = String(clip.number) + (clip.doubleBox.checked ? DOUBLED_SIGN : "");
        context.fillText(label, left + clipWidth / 2, PLOT_TOP + 13);
    }
}

// At the whole source's zoom, column by column as the picture draws it; zoomed in past a
// sample a pixel, each sample a step as wide as it lasts.
function drawWave(source, context, shown) {
    const middle = PLOT_TOP + PLOT_HEIGHT / 2;
    const scale = (PLOT_HEIGHT / 2 - 2) / 128;
    const samples = source.samples;
    const spp = source.samplesPerPixel;
    const scroll = source.frame.scrollLeft;
    context.strokeStyle = COLOURS.wave;
    context.beginPath();
    if (spp >= 1) {
        const firstColumn = Math.max(0, Math.floor(scroll - LEFT));
        const lastColumn = Math.min(plotWidth(source), Math.ceil(scroll + source.viewWidth - LEFT));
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
        for (let i = shown.first; i < shown.last; ++i) {
            const y = middle - signed(samples[i]) * scale;
            if (i === shown.first) context.moveTo(xOf(source, i), y);
            else context.lineTo(xOf(source, i), y);
            context.lineTo(xOf(source, i + 1), y);
        }
    }
    context.stroke();
}

// The chosen line underlined, where it is of this source.
function drawChoice(source, context) {
    if (!selected || selected.source !== source) return;
    const left = xOf(source, selected.start);
    const right = Math.max(left + 1, xOf(source, selected.start + selected.length));
    context.fillStyle = COLOURS.number;
    context.fillRect(left, PLOT_TOP + PLOT_HEIGHT - 3, right - left, 3);
}

// The time axis, its ticks as dense at every zoom as over the whole source.
function drawAxis(source, context, shown) {
    const zoom = source.wholeSamplesPerPixel / source.samplesPerPixel;
    const seconds = source.samples.length / rate;
    const step = tickStep(seconds / zoom, zoom > 1);
    const axis = PLOT_TOP + PLOT_HEIGHT;
    context.strokeStyle = COLOURS.tick;
    context.fillStyle = COLOURS.time;
    context.textAlign = "center";
    context.beginPath();
    const firstTick = Math.max(0, Math.floor(shown.first / rate / step) - 1);
    for (let tick = firstTick; tick * step <= seconds + 1e-9 && tick * step * rate <= shown.last + rate * step; ++tick) {
        const x = xOf(source, Math.round(tick * step * rate));
        context.moveTo(x, axis);
        context.lineTo(x, axis + 5);
        context.fillText(shortNumber(tick * step), x, axis + AXIS_LABEL_GAP);
    }
    context.stroke();
    context.textAlign = "left";
    context.fillText("秒", LEFT + plotWidth(source) + 8, axis + AXIS_LABEL_GAP);
}

// Draws the part of the source's plot in view.
function draw(source) {
    const context = source.context;
    const ratio = window.devicePixelRatio || 1;
    context.setTransform(ratio, 0, 0, ratio, -source.frame.scrollLeft * ratio, 0);
    const shown = samplesShown(source);
    drawBackground(source, context);
    drawClips(source, context, shown);
    drawWave(source, context, shown);
    drawChoice(source, context);
    drawAxis(source, context, shown);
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

// Fits and draws every source, the widths read before any is changed.
function fitAll() {
    const widths = sources.map((source) => source.section.clientWidth);
    sources.forEach((source, i) => fit(source, widths[i]));
    for (const source of sources) draw(source);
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

// Zooms on a line: its middle stays where it is, and the line is brought into view.
function zoomAtClip(clip, steps) {
    const source = clip.source;
    zoomBy(source, steps, xOf(source, clip.start + clip.length / 2) - source.frame.scrollLeft);
    bringIntoView(clip);
}

// The buttons' zoom: on the chosen line where it is of this source, else on the middle of the view.
function zoomButton(source, steps) {
    if (steps !== null && selected && selected.source === source) zoomAtClip(selected, steps);
    else zoomBy(source, steps);
}

// Scrolls the plot, where zoomed, so that the line is in view.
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

// The line's edge or the line under a point of the plot.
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
