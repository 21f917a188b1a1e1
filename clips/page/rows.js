// A source's table: a row per line, seconds first, the bytes and the plomwave command one
// switch away.

// The headings, and which are shown only with 「バイトで表示」.
const HEADINGS = [
    ["選ぶ"],
    ["番号"],
    ["再生"],
    ["前後も"],
    ["先頭（秒）"],
    ["長さ（秒）"],
    ["保存"],
    ["2倍速", "double"],
    ["ピーク dB"],
    ["先頭（バイト）", "bytes-only"],
    ["長さ（バイト）", "bytes-only"],
    ["plomwave で切り出すコマンド", "bytes-only"],
    ["コピー", "bytes-only"],
];

// What a fan is told beside a box that plomclips ticked by itself.
const GUESS_NOTE = "2倍の速さで録音されたらしいセリフです。×2なしでは低く、遅く聞こえます。";

function button(className, text, label, action) {
    const made = element("button", { type: "button", className, textContent: text });
    made.setAttribute("aria-label", label);
    made.addEventListener("click", action);
    return made;
}

// A field of an edge, in seconds or in bytes, with the message said beside it.
function edgeField(clip, edge, inSeconds, label) {
    const name = inSeconds ? `${edge}-seconds` : edge;
    const input = inSeconds
        ? element("input", { type: "text", name, inputMode: "decimal", autocomplete: "off", spellcheck: false })
        : element("input", { type: "number", name, min: edge === "start" ? "0" : "1", step: "1" });
    input.setAttribute("aria-label", label);
    const message = element("span", { className: "message", id: `${clip.source.section.id}-${clip.number}-${name}` });
    input.setAttribute("aria-describedby", message.id);
    input.setAttribute("aria-invalid", "false");
    const field = inSeconds
        ? {
              edge,
              input,
              message,
              show: secondsText,
              parse: (text) => {
                  const seconds = parseSeconds(text);
                  return Number.isNaN(seconds) ? NaN : Math.round(seconds * rate);
              },
              unreadable: "秒で書いて下さい（例: 0.653、1:02.5）。",
          }
        : { edge, input, message, show: String, parse: parseBytes, unreadable: "バイト数を0以上の整数で書いて下さい。" };
    let before = null;
    input.addEventListener("focus", () => (before = stateOf(clip)));
    input.addEventListener("input", () => edited(clip, field));
    // Leaving the field shows the edges in force again, where the text typed was not taken.
    input.addEventListener("blur", () => {
        if (before && !sameState(before, stateOf(clip))) remember(clip, before);
        update(clip, { keepPeak: true, redraw: false, keepMessages: true });
    });
    clip.fields.push(field);
    return element("td", { className: name }, [input, message]);
}

// The ×2 box, and where plomclips ticked it, what that means, said beside it.
function doubleCell(clip, label) {
    clip.doubleBox = element("input", { type: "checkbox", name: "double", checked: clip.found.double });
    clip.doubleBox.setAttribute("aria-label", `${label}を2倍速に`);
    clip.doubleBox.addEventListener("change", () => {
        remember(clip, { ...stateOf(clip), double: !clip.doubleBox.checked });
        update(clip, { keepPeak: true });
    });
    const cell = element("td", { className: "double" }, [clip.doubleBox]);
    if (clip.found.double) {
        const note = element("span", { className: "guess", textContent: GUESS_NOTE, id: `${clip.source.section.id}-${clip.number}-guess` });
        clip.doubleBox.setAttribute("aria-describedby", note.id);
        cell.replaceChildren(element("div", { className: "with-note" }, [clip.doubleBox, note]));
    }
    return cell;
}

function clipRow(source, clip) {
    const row = element("tr", { className: "clip", tabIndex: -1 });
    clip.row = row;
    clip.fields = [];
    const label = `${source.name} ${clip.number} 番`;
    clip.chosenBox = element("input", { type: "checkbox", name: "chosen" });
    clip.chosenBox.setAttribute("aria-label", `${label}をまとめて保存に入れる`);
    clip.chosenBox.addEventListener("change", showChosen);
    const play = button("play", "▶", `${label}を再生`, (event) => toggleClip(clip, event.shiftKey));
    play.title = "再生";
    const around = button("around", "前後も", `${label}を前後も再生`, () => toggleClip(clip, true));
    clip.peakCell = element("td", { className: "peak" });
    clip.command = element("code", { className: "command" });
    clip.copyButton = button("copy", "コピー", `${label}のコマンドをコピー`, () => copyCommand(clip));
    clip.saveButton = button("save", "保存", `${label}を保存`, () => saveClip(clip));
    row.append(
        element("td", { className: "chosen" }, [clip.chosenBox]),
        element("td", { className: "number", textContent: String(clip.number) }),
        element("td", {}, [play]),
        element("td", {}, [around]),
        edgeField(clip, "start", true, `${label}の先頭（秒）`),
        edgeField(clip, "length", true, `${label}の長さ（秒）`),
        element("td", {}, [clip.saveButton]),
        doubleCell(clip, label),
        clip.peakCell,
        edgeField(clip, "start", false, `${label}の先頭（バイト）`),
        edgeField(clip, "length", false, `${label}の長さ（バイト）`),
        element("td", { className: "command-cell" }, [clip.command]),
        element("td", {}, [clip.copyButton]),
    );
    for (const cell of [...row.children].slice(-4)) cell.classList.add("bytes-only");
    // A control or the row itself taking the focus chooses the line.
    row.addEventListener("focusin", () => {
        if (selected !== clip) select(clip);
    });
    row.addEventListener("click", (event) => {
        if (event.target === row || event.target.tagName === "TD") select(clip, { focus: true });
    });
    return row;
}

function clipTable(source, found) {
    const table = element("table", { className: "clips" });
    const headings = element("tr");
    for (const [text, className] of HEADINGS) headings.append(element("th", { textContent: text, scope: "col", className: className || "" }));
    table.append(element("thead", {}, [headings]));
    const body = element("tbody");
    // Each line as start, length, peak and 1 where plomclips takes it for a line recorded
    // at twice the rate, else 0.
    found.forEach(([start, length, peak, mark], index) => {
        const clip = { source, number: index + 1, start, length, peak, history: [] };
        clip.found = { start, length, double: mark === 1 };
        source.clips.push(clip);
        allClips.push(clip);
        body.append(clipRow(source, clip));
        update(clip, { keepPeak: true, redraw: false });
    });
    table.append(body);
    return element("div", { className: "table-frame later" }, [table]);
}
