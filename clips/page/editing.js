// Editing a line: its edges typed in seconds or bytes, dragged or moved by keys, ×2, undo
// and reset, and the row and plot kept in step with it.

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

function commandFor(source, clip) {
    const form = onWindows ? source.commandPromptCommand : source.posixCommand;
    if (!form || clip.start + clip.length > INT32_MAX) return "";
    return form.replace("{start}", String(clip.start)).replace("{length}", String(clip.length));
}

// Says beside a field why what was typed is not taken, or nothing.
function say(field, message) {
    field.input.setAttribute("aria-invalid", message ? "true" : "false");
    field.message.textContent = message;
}

// Shows the line's current edges everywhere: its row's fields, peak, command and shading.
// The field typed into keeps its text; a message stays where asked. Its file is made when
// it is saved.
function update(clip, options = {}) {
    const source = clip.source;
    clip.row.dataset.start = String(clip.start);
    clip.row.dataset.length = String(clip.length);
    const values = { start: clip.start, length: clip.length };
    for (const field of clip.fields) {
        if (options.from !== field.input) field.input.value = field.show(values[field.edge]);
        if (!options.keepMessages) say(field, "");
    }
    if (options.keepPeak !== true) clip.peak = peakOf(source.samples, clip.start, clip.length);
    clip.peakCell.textContent = decibels(clip.peak).toFixed(1);
    const command = commandFor(source, clip);
    clip.command.textContent = command;
    clip.copyButton.disabled = command === "";
    if (playing && playing.clip === clip && !player.paused) {
        player.defaultPlaybackRate = player.playbackRate = clip.doubleBox.checked ? 2 : 1;
    }
    if (options.redraw !== false) draw(source);
}

// Why the start and length given cannot be a line of the source, or "" where they can.
function fault(clip, start, length, field) {
    if (Number.isNaN(field.edge === "start" ? start : length)) return field.unreadable;
    const total = clip.source.samples.length;
    if (!Number.isSafeInteger(start) || start >= total) return `先頭は元データの長さ（${secondsText(total)}秒）より前にして下さい。`;
    if (!Number.isSafeInteger(length) || length < 1) return "長さは0秒より長くして下さい。";
    if (start + length > total) return `終わりが元データの長さ（${secondsText(total)}秒）を越えます。`;
    return "";
}

// Takes what was typed into a field where it leaves the line inside the source and not
// empty; else says why, and the line keeps its last good edges.
function edited(clip, field) {
    const typed = field.parse(field.input.value);
    const start = field.edge === "start" ? typed : clip.start;
    const length = field.edge === "length" ? typed : clip.length;
    const why = fault(clip, start, length, field);
    say(field, why);
    if (why) return;
    clip.start = start;
    clip.length = length;
    update(clip, { from: field.input });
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

function dragTo(drag, x) {
    setEdge(drag.clip, drag.edge, sampleAt(drag.clip.source, x));
    update(drag.clip);
}

// Marks the line chosen: its row takes the focus where asked, and is scrolled into sight.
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
