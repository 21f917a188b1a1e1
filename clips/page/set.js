// The sets: each section's 「まとめて保存」 saves its own chosen lines as the character's ZIP
// file, and the button at the top saves every chosen line of the page.

// Each set's button, the lines it counts and saves, and what its ZIP file is named after.
const sets = [];

// A button for the lines that chosen() gives, saved under the name that name() gives.
function setButton(chosen, name, words) {
    const status = element("span", { className: "status" });
    status.setAttribute("role", "status");
    const button = element("button", { type: "button", className: "save-set" });
    button.addEventListener("click", () => {
        const lines = chosen();
        if (lines.length > 0) saveLines(lines, name(lines), status);
    });
    sets.push({ button, chosen, words });
    return [button, status];
}

// The chosen lines of a source, or of the page.
const chosenOf = (clips) => clips.filter((clip) => clip.chosenBox.checked);

// The name of a set: the character's where all its lines are of one source, else the medium's.
function setNameOf(lines) {
    const first = lines[0].source;
    return lines.every((clip) => clip.source === first) ? first.fileStem : document.body.dataset.setName;
}

function sourceSetButton(source) {
    return setButton(() => chosenOf(source.clips), setNameOf, (count) => `まとめて保存（${count}個）`);
}

function pageSetButton() {
    return setButton(() => chosenOf(allClips), setNameOf, (count) => `選んだセリフをすべて保存（${count}）`);
}

// Shows on every set's button how many lines it would save, and on each source's
// 「すべて選ぶ」 whether all, some or none of its lines are chosen.
function showChosen() {
    for (const set of sets) {
        const count = set.chosen().length;
        set.button.textContent = set.words(count);
        set.button.disabled = count === 0;
    }
    for (const source of sources) {
        if (!source.allBox) continue;
        const chosen = chosenOf(source.clips).length;
        source.allBox.checked = chosen === source.clips.length;
        source.allBox.indeterminate = chosen > 0 && chosen < source.clips.length;
    }
}
