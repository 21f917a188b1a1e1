// Playing: a line, a line with what lies around it, or the source from a point, with the
// playhead over the waveform while it plays.

// What plays: a source, the first sample and the count, and the line it is of, if any.
let playing = null;
let playUrl = null;
// What is heard before and after a line played with what surrounds it, in seconds.
let aroundSeconds = DEFAULT_AROUND;

function stop() {
    player.pause();
    playing = null;
    movePlayhead();
}

// Plays count samples of the source from the first, at the rate of the line they are of.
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

// Plays the line, or stops it where it plays as it stands; around it, with the seconds the
// page is set to before and after it, as far as the source goes. It stops by itself at the
// end. A line changed while it plays is played anew, as it now stands.
function toggleClip(clip, around = false) {
    if (isPlaying() && playing.clip === clip && sameState(playing.state, stateOf(clip))) {
        stop();
        return;
    }
    const reach = around ? Math.round(aroundSeconds * rate) : 0;
    const first = Math.max(0, clip.start - reach);
    const end = Math.min(clip.source.samples.length, clip.start + clip.length + reach);
    playSamples(clip.source, first, end - first, clip);
    playing.state = stateOf(clip);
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

// The setting of what is heard around a line: a choice of seconds the page remembers.
function aroundSetting() {
    const kept = Number(setting("around", DEFAULT_AROUND));
    aroundSeconds = AROUND_CHOICES.includes(kept) ? kept : DEFAULT_AROUND;
    const choice = element("select", { name: "around" });
    for (const seconds of AROUND_CHOICES) {
        choice.append(element("option", { value: String(seconds), textContent: `${seconds}秒`, selected: seconds === aroundSeconds }));
    }
    choice.addEventListener("change", () => {
        aroundSeconds = Number(choice.value);
        keepSetting("around", aroundSeconds);
    });
    return element("label", { className: "around-setting" }, ["「前後も」で前後に聞く長さ ", choice]);
}
