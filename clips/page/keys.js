// The keys: which line they act on, and what each does to it.

// The keys the page lists on itself; CLIP_KEYS and handleKey give each its job.
const KEYS = [
    ["↑ ↓", "前・次のセリフを選ぶ"],
    ["スペース", "選んだセリフを再生・停止"],
    ["A", "前後も続けて再生（Shift＋スペースでも）"],
    ["Esc", "停止"],
    ["← →", "終わりの端を0.01秒、← で前へ（短く）、→ で後ろへ（長く）動かす（Shift と一緒なら0.1秒）"],
    [", .", "先頭の端を0.01秒、, で前へ（長く）、. で後ろへ（短く）動かす（Shift と一緒なら0.1秒）"],
    ["X", "2倍速の入り・切り"],
    ["S", "保存"],
    ["C", "まとめて保存に入れる・外す"],
    ["Z", "そのセリフの最後の変更を取り消す"],
    ["R", "そのセリフを plomclips が見つけた範囲に戻す"],
    ["+ −", "そのセリフのところで波形を拡大・縮小（Ctrl か ⌘ を押しながらホイールでも）"],
];

// The line a key is for: that of the row the focus is in, or the one chosen.
function clipOf(target) {
    const row = target instanceof Element ? target.closest("tr.clip") : null;
    return (row && allClips.find((clip) => clip.row === row)) || selected;
}

// The line after (+1) or before (−1) the one chosen; with none chosen, the first of the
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

// The keys that act on a line: that of the focused row, or the one chosen. Each is given
// the line, the step (larger with Shift) and the key's event.
const CLIP_KEYS = {
    " ": (clip, step, event) => toggleClip(clip, event.shiftKey),
    a: (clip) => toggleClip(clip, true),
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
    if (target instanceof HTMLSelectElement) return false;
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
