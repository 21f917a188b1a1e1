// The page put together: each source's plot and table, the page's own controls in its
// header, the list of keys, and everything drawn once.

function setUpSource(section) {
    const source = {
        section,
        name: section.dataset.name,
        fileStem: section.dataset.fileStem,
        posixCommand: section.dataset.posixCommand,
        commandPromptCommand: section.dataset.commandPromptCommand,
        samples: decodeSamples(section.querySelector("script.samples").textContent),
        clips: [],
    };
    // The whole source at the picture's columns; each zoom step halves it.
    source.wholeSamplesPerPixel = Math.max(1, Math.ceil(source.samples.length / LAYOUT.columns));
    source.samplesPerPixel = source.wholeSamplesPerPixel;
    const tools = setUpPlot(source, section);
    const found = JSON.parse(section.querySelector("script.clips").textContent);
    if (found.length > 0) {
        source.allBox = element("input", { type: "checkbox", name: "all" });
        source.allBox.addEventListener("change", () => {
            for (const clip of source.clips) clip.chosenBox.checked = source.allBox.checked;
            showChosen();
        });
        tools.append(element("label", { className: "all" }, [source.allBox, "すべて選ぶ"]), ...sourceSetButton(source));
        section.append(clipTable(source, found));
    }
    return source;
}

// The switch that shows each line's bytes and plomwave command, remembered by the page.
function bytesSwitch() {
    const box = element("input", { type: "checkbox", name: "bytes", checked: setting("bytes", "no") === "yes" });
    const show = () => document.body.classList.toggle("bytes", box.checked);
    box.addEventListener("change", () => {
        show();
        keepSetting("bytes", box.checked ? "yes" : "no");
        fitAll();
    });
    show();
    return element("label", { className: "bytes-switch" }, [box, "バイトで表示（plomwave のカスタムモード用）"]);
}

function keyList() {
    const keys = element("dl", { className: "keys" });
    for (const [names, job] of KEYS) {
        keys.append(element("div", {}, [element("dt", { textContent: names }), element("dd", { textContent: job })]));
    }
    return element("details", { className: "key-list", open: true }, [element("summary", { textContent: "キーボードで使う" }), keys]);
}

// The tables in the window are laid out at once, each after the one above it has taken its
// height; those below it wait until the first screen is shown, so that it is shown sooner.
function layOutTablesInView() {
    for (const frame of document.querySelectorAll(".table-frame.later")) {
        if (frame.getBoundingClientRect().top >= window.innerHeight) break;
        frame.classList.remove("later");
    }
}

// Every table laid out, so that nothing moves under a click as the page is scrolled.
function layOutAllTables() {
    for (const frame of document.querySelectorAll(".table-frame.later")) frame.classList.remove("later");
}

// A name in the nav takes the focus to that source's first line.
function followLinks() {
    for (const link of document.querySelectorAll("nav a")) {
        link.addEventListener("click", (event) => {
            const source = sources.find((candidate) => "#" + candidate.section.id === link.getAttribute("href"));
            if (!source) return;
            event.preventDefault();
            source.section.scrollIntoView({ block: "start" });
            if (source.clips.length > 0) select(source.clips[0], { focus: true });
        });
    }
}

document.addEventListener("keydown", (event) => {
    if (handleKey(event)) event.preventDefault();
});
player.addEventListener("play", () => requestAnimationFrame(movePlayhead));
player.addEventListener("ended", movePlayhead);
player.addEventListener("pause", movePlayhead);

const sections = document.querySelectorAll("section.source");
const controls = element("div", { className: "set" }, [aroundSetting(), bytesSwitch()]);
if (sections.length > 0) controls.prepend(...pageSetButton());
document.querySelector("header").append(controls);
document.querySelector(".help").after(keyList());
for (const section of sections) sources.push(setUpSource(section));
layOutTablesInView();
fitAll();
showChosen();
followLinks();
window.addEventListener("resize", fitAll);
performance.mark("drawn");
document.documentElement.dataset.drawn = "yes";
// A frame's callback runs before that frame is shown, a timer set there after it.
requestAnimationFrame(() => setTimeout(layOutAllTables));
