// A source's plot on the page: its zoom buttons, the canvas in a frame that scrolls when
// zoomed in, and what the pointer and the wheel do on it.

function setUpTools(source, section) {
    const tools = element("div", { className: "tools" });
    source.zoomOut = element("button", { type: "button", className: "zoom-out", textContent: "縮小 −", disabled: true });
    source.zoomIn = element("button", { type: "button", className: "zoom-in", textContent: "拡大 ＋" });
    source.whole = element("button", { type: "button", className: "zoom-whole", textContent: "全体", disabled: true });
    source.zoomOut.addEventListener("click", () => zoomButton(source, -1));
    source.zoomIn.addEventListener("click", () => zoomButton(source, 1));
    source.whole.addEventListener("click", () => zoomButton(source, null));
    tools.append(source.zoomOut, source.zoomIn, source.whole);
    section.append(tools);
    return tools;
}

function setUpCanvas(source, section) {
    source.frame = element("div", { className: "plot-frame", tabIndex: 0 });
    source.frame.setAttribute("role", "region");
    source.frame.setAttribute("aria-label", `${source.name}の波形`);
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
}

// A press on an edge takes hold of it; on a line plays it (with Shift, Ctrl, ⌘ or Alt,
// with what lies around it) or stops it; elsewhere plays the source from there, or stops.
function press(source, event, x) {
    const found = hit(source, x);
    if (found && found.edge) {
        select(found.clip);
        source.canvas.setPointerCapture(event.pointerId);
        source.canvas.classList.add("dragging");
        return { ...found, before: stateOf(found.clip) };
    }
    if (found) {
        select(found.clip);
        found.clip.row.focus({ preventScroll: true });
        toggleClip(found.clip, event.shiftKey || event.ctrlKey || event.metaKey || event.altKey);
    } else if (isPlaying()) {
        stop();
    } else {
        const first = Math.min(Math.max(sampleAt(source, x), 0), source.samples.length);
        playSamples(source, first, source.samples.length - first);
    }
    return null;
}

function setUpPointer(source) {
    const canvas = source.canvas;
    let drag = null;
    const pointX = (event) => event.clientX - source.track.getBoundingClientRect().left;
    canvas.addEventListener("pointerdown", (event) => {
        event.preventDefault();
        drag = press(source, event, pointX(event));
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
    // A click with a modifier plays what the press did; the browser's own menu stays shut.
    canvas.addEventListener("contextmenu", (event) => event.preventDefault());
}

function setUpScrolling(source) {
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

function setUpPlot(source, section) {
    const tools = setUpTools(source, section);
    setUpCanvas(source, section);
    setUpPointer(source);
    setUpScrolling(source);
    return tools;
}
