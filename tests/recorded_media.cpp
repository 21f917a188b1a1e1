/*
 * Makes test media of signed 8-bit speech whose line positions are known from how they are joined.
 * A recording passes through resampled, pieces_of, converted_piece and core_of; recorded_medium
 * strings the resulting lines together with pauses, rewrites them in place if a lower level is
 * asked for, and adds the floor and offset last. The sox steps hand over through fixed file names
 * in the work folder, each overwritten by the next conversion, so a result must be read back
 * before another run. The remaining functions choose recordings, list the cases and judge whether
 * a clip fits a line.
 */
#include "tests/recorded_media.h"

#include <dirent.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <stdexcept>

#include "tests/plomwave_run.h"

namespace {

constexpr double RATE = 11025;
constexpr double PI = 3.14159265358979323846;
// 110 samples at 11025 per second last 9.98 ms, so the limits counted in frames below come out a
// hair short: 25 frames are 0.249 s and 30 are 0.299 s.
constexpr size_t FRAME = 110;  // 10 ms

// Throws on any status but 0, since a failed conversion could otherwise leave the previous piece's
// output to be read as this one's.
void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// For the shell: keeps spaces and special signs in a path together. The path itself must hold no
// single quote.
std::string quoted(const std::string& path) { return "'" + path + "'"; }

// The recording as 16-bit samples at 11025 per second, converted by sox; headerless
// .raw files of the speech test data are 16-bit at 16000.
std::vector<int16_t> resampled(const std::string& recording, const std::string& work) {
    // Kept for the life of the process and keyed by path alone, as the same recording is drawn
    // repeatedly and read again for a lower level.
    static std::map<std::string, std::vector<int16_t>> converted;
    const auto known = converted.find(recording);
    if (known != converted.end()) return known->second;
    // A headerless file tells sox nothing, so its rate and format are spelled out. The size test
    // keeps the substr position in range for short names.
    const bool raw = recording.size() > 4 && recording.substr(recording.size() - 4) == ".raw";
    const std::string input = (raw ? "-t raw -r 16000 -e signed -b 16 -c 1 " : "") + quoted(recording);
    // With -D sox adds no dither of its own, and remix 1 takes the first channel only.
    run("sox -D " + input + " -t raw -r 11025 -e signed -b 16 -c 1 " + quoted(work + "/recording.raw") + " remix 1");
    const std::string bytes = read_file(work + "/recording.raw");
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        // Low byte first. Going through uint8_t keeps a low byte of 0x80 or more from spreading
        // its sign over the high one: 0x34 0xff gives 0xff34, which is -204.
        samples[i] =
            static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    }
    converted[recording] = samples;
    return samples;
}

// The level of each 10 ms frame: its RMS about the frame's mean.
template <typename Sample>
std::vector<double> frame_levels(const std::vector<Sample>& samples) {
    std::vector<double> levels;
    // A tail shorter than a frame is dropped, so fewer than 110 samples give no levels at all;
    // callers check for that.
    for (size_t start = 0; start + FRAME <= samples.size(); start += FRAME) {
        double sum = 0;
        for (size_t i = 0; i < FRAME; ++i) sum += samples[start + i];
        const double mean = sum / FRAME;
        double square = 0;
        for (size_t i = 0; i < FRAME; ++i) square += (samples[start + i] - mean) * (samples[start + i] - mean);
        levels.push_back(std::sqrt(square / FRAME));
    }
    return levels;
}

// Half open: end is one past the last. Counted in frames while pieces_of searches, in samples once
// it returns.
struct Piece {
    size_t start;
    size_t end;
};

// The recording's lines: stretches of frames above its own background, split where the
// background or faint sound lasts 0.25 s or more, each at least 0.3 s long.
std::vector<Piece> pieces_of(const std::vector<int16_t>& samples) {
    const std::vector<double> levels = frame_levels(samples);
    if (levels.empty()) return {};
    std::vector<double> sorted = levels;
    std::sort(sorted.begin(), sorted.end());
    const double background = sorted[sorted.size() / 10];
    const double loudest = sorted.back();
    // Twice the background is 6 dB. With a background of 10 and a loudest frame of 10000, the
    // first limit is max(20, 31.6) = 31.6 and the second max(31.6, 177.8) = 177.8.
    const double above_background = std::max(2 * background, loudest * std::pow(10.0, -50 / 20.0));
    const double split_below = std::max(above_background, loudest * std::pow(10.0, -35 / 20.0));
    std::vector<Piece> pieces;
    size_t quiet_run = 0;
    bool open = false;
    size_t last_sounding = 0;
    for (size_t frame = 0; frame < levels.size(); ++frame) {
        // Two limits: a piece opens only above the higher one, but once open it is carried on by
        // fainter frames above the lower one.
        if (levels[frame] > above_background && (open || levels[frame] > split_below)) {
            if (!open) pieces.push_back({frame, frame + 1});
            open = true;
            last_sounding = frame;
        }
        // Faint frames extend a piece yet still count as quiet, so a long faint stretch splits it
        // too. The count needs no reset on closing, because the frame that opens the next piece
        // clears it here.
        if (levels[frame] >= split_below) {
            quiet_run = 0;
        } else if (open && ++quiet_run >= 25) {
            pieces.back().end = last_sounding + 1;
            open = false;
        }
        // Kept up to date on each frame, so that a piece still open when the recording stops has
        // its end as well.
        if (open) pieces.back().end = last_sounding + 1;
    }
    // Must come before the change to samples, as the 30 is a count of frames.
    std::erase_if(pieces, [](const Piece& piece) { return piece.end - piece.start < 30; });
    for (Piece& piece : pieces) {
        piece.start *= FRAME;
        piece.end *= FRAME;
    }
    return pieces;
}

// The piece converted by sox to signed 8-bit with its peak at level_db.
std::string converted_piece(const std::vector<int16_t>& samples, const Piece& piece, double level_db,
                            const std::string& work) {
    std::string bytes;
    for (size_t i = piece.start; i < piece.end; ++i) {
        bytes += static_cast<char>(samples[i] & 0xff);
        bytes += static_cast<char>((samples[i] >> 8) & 0xff);
    }
    write_file(work + "/piece.raw", bytes);
    // gain -n brings the peak to level_db below full scale: -6 gives a peak of about 64 steps. One
    // byte comes out per sample, so a piece has the same length at any level.
    run("sox -D -t raw -r 11025 -e signed -b 16 -c 1 " + quoted(work + "/piece.raw") + " -t raw -e signed -b 8 " +
        quoted(work + "/line.raw") + " gain -n " + std::to_string(level_db));
    return read_file(work + "/line.raw");
}

// The room tone at its level, looped forwards and backwards so that no joint jumps.
std::vector<double> room_tone_of(const RoomTone& tone, size_t length, const std::string& work) {
    const std::vector<int16_t> recording = resampled(tone.recording, work);
    const auto first = static_cast<size_t>(tone.start * RATE);
    // The start must lie inside the recording, or the unsigned subtraction wraps. The stretch must
    // also hold some sound, since its RMS is divided by below.
    const auto count = std::min(static_cast<size_t>(tone.length * RATE), recording.size() - first);
    double sum = 0;
    for (size_t i = 0; i < count; ++i) sum += recording[first + i];
    const double mean = sum / static_cast<double>(count);
    double square = 0;
    for (size_t i = 0; i < count; ++i) square += (recording[first + i] - mean) * (recording[first + i] - mean);
    const double scale = tone.rms / std::sqrt(square / static_cast<double>(count));
    std::vector<double> looped(length);
    for (size_t i = 0; i < length; ++i) {
        const size_t lap = i / count;
        const size_t within = i % count;
        // Odd laps run backwards: with a count of 4 the order is 0 1 2 3 3 2 1 0 0 1, so each
        // joint repeats a sample.
        const size_t at = lap % 2 == 0 ? within : count - 1 - within;
        looped[i] = (recording[first + at] - mean) * scale;
    }
    return looped;
}

// The RMS of the floor the lines are laid on, in steps.
double floor_rms(const RecordedRecipe& recipe) {
    switch (recipe.floor) {
        case RecordedFloor::digital_silence:
            return 0;
        case RecordedFloor::dither:
            // Dither is -1, 0 or 1, equally often, so its mean square is 2/3.
            return std::sqrt(2.0 / 3);
        case RecordedFloor::hum_50_hz:
            // A sine of amplitude 2 has a mean square of 2, and the dither adds 2/3: about 1.63
            // steps. These figures must follow the floors that recorded_medium mixes in.
            return std::sqrt(2.0 + 2.0 / 3);
        case RecordedFloor::room_tone:
            return recipe.room_tone.rms;
    }
    return 0;
}

}  // namespace

bool can_make_recorded_speech(const std::vector<std::string>& recordings) {
    // An empty list is refused here because all_of is true of nothing, and recorded_medium needs
    // at least one recording to draw from.
    if (!have_program("sox") || recordings.empty()) return false;
    return std::all_of(recordings.begin(), recordings.end(), file_exists);
}

std::vector<std::string> recordings_in(const std::string& folder, const std::string& extension) {
    std::vector<std::string> names;
    DIR* directory = opendir(folder.c_str());
    // A folder that cannot be opened counts as one without recordings.
    if (directory == nullptr) return names;
    while (const dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        if (name.size() > extension.size() && name.substr(name.size() - extension.size()) == extension) {
            names.push_back(folder + "/" + name);
        }
    }
    closedir(directory);
    // readdir promises no order; without the sort a seed could pick other recordings on another
    // machine.
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// A line's core: from the first to the last sample of at least least_step steps in the frames
// whose level reaches least_step, twice the floor's RMS and 30 dB below the line's loudest
// frame. Empty where nothing does, or (where refuse_buried) where the line holds 0.3 s in
// which nothing stands clear of the floor.
struct Core {
    // Offsets from the start of the line, end one past the last sample; both 0 mean no core.
    size_t start = 0;
    size_t end = 0;
};

Core core_of(const std::vector<int>& values, double floor_rms, double least_step, bool refuse_buried) {
    const std::vector<double> levels = frame_levels(values);
    if (levels.empty()) return {};
    const double loudest = *std::max_element(levels.begin(), levels.end());
    // The strictest of the three wins. For a loudest frame of 40 over hum: max(2, 1.26, 3.27) =
    // 3.27 steps.
    const double core_level = std::max({least_step, loudest * std::pow(10.0, -30 / 20.0), 2 * floor_rms});
    // A line holds no stretch of 0.3 s in which nothing stands clear of the floor: that
    // would be two lines to anyone listening, so the piece is not used.
    size_t buried = 0;
    size_t longest_buried = 0;
    bool begun = false;
    for (const double level : levels) {
        if (level >= core_level) {
            begun = true;
            // A buried run counts only once a clear frame follows it, so quiet before the first
            // clear frame or after the last one never refuses a piece.
            longest_buried = std::max(longest_buried, buried);
            buried = 0;
        } else if (begun) {
            ++buried;
        }
    }
    if (refuse_buried && longest_buried >= 30) return {};
    // Starts inside out, so the first sample found sets both edges; if none is found, end stays
    // below start and an empty core is returned.
    Core core{values.size(), 0};
    for (size_t frame = 0; frame < levels.size(); ++frame) {
        if (levels[frame] < core_level) continue;
        for (size_t i = frame * FRAME; i < (frame + 1) * FRAME; ++i) {
            if (std::abs(values[i]) < least_step) continue;
            core.start = std::min(core.start, i);
            core.end = std::max(core.end, i + 1);
        }
    }
    return core.end > core.start ? core : Core{};
}

std::vector<int> signed_values(const std::string& line) {
    std::vector<int> values(line.size());
    // Plain char may be unsigned; the cast makes 0xff -1 everywhere.
    for (size_t i = 0; i < line.size(); ++i) values[i] = static_cast<signed char>(line[i]);
    return values;
}

}  // namespace

SpeechMedium recorded_medium(const RecordedRecipe& recipe, const std::string& work, std::vector<int>* peaks) {
    // One generator serves the shuffles, pieces, levels, pauses and dither in turn, so one draw
    // more or less changes all that follows for the same seed.
    std::mt19937 random(recipe.seed);
    const auto between = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    const auto samples = [](double seconds) { return static_cast<size_t>(std::lround(seconds * RATE)); };
    std::vector<int> clean(samples(between(0.4, 0.9)), 0);
    SpeechMedium medium;
    std::vector<std::string> order = recipe.recordings;
    // Each line's recording, piece and level, for a lower level.
    struct Drawn {
        std::string recording;
        Piece piece;
        double level_db;
    };
    std::vector<Drawn> drawn;
    size_t next = 0;
    // Rejected draws do not count towards line_count, so the loop ends only if some recording
    // offers a piece that core_of accepts.
    while (static_cast<int>(medium.lines.size()) < recipe.line_count) {
        // Each round goes through all the recordings once, in a fresh order.
        if (next == 0) std::shuffle(order.begin(), order.end(), random);
        const std::string& recording = order[next];
        next = (next + 1) % order.size();
        const std::vector<int16_t> source = resampled(recording, work);
        const std::vector<Piece> pieces = pieces_of(source);
        if (pieces.empty()) continue;
        const Piece piece = pieces[random() % pieces.size()];
        const double level_db = between(-18, 0);
        const std::vector<int> values = signed_values(converted_piece(source, piece, level_db, work));
        // The core: the frames that stand clear of an 8-bit floor, from their first sample
        // of two steps or more to their last.
        const Core core = core_of(values, floor_rms(recipe), 2, true);
        if (core.end <= core.start) continue;
        const uint64_t at = clean.size();
        // Positions in the whole medium: a line of 4400 samples laid at 5000 with its core at 110
        // to 4200 becomes 5000, 9400, 5110, 9200.
        medium.lines.push_back({at, at + values.size(), at + core.start, at + core.end});
        // Runs parallel to medium.lines; the pass for a lower level pairs them by index.
        drawn.push_back({recording, piece, level_db});
        clean.insert(clean.end(), values.begin(), values.end());
        clean.resize(clean.size() + samples(between(recipe.shortest_pause, recipe.longest_pause)), 0);
    }
    // At a lower level, the same lines again, each as far below its drawn level as the
    // loudest lies above the level asked for.
    double gain = 1;
    if (recipe.level_db < 0 && !drawn.empty()) {
        double loudest = -1000;
        for (const Drawn& line : drawn) loudest = std::max(loudest, line.level_db);
        // If the loudest line was drawn at -3 dB and -30 is asked for, the shift is -27: a line
        // drawn at -10 goes to -37, and gain is about 0.045.
        const double shift = recipe.level_db - loudest;
        gain = std::pow(10.0, shift / 20);
        for (size_t l = 0; l < drawn.size(); ++l) {
            const std::vector<int16_t> source = resampled(drawn[l].recording, work);
            // Converted afresh from the 16-bit samples, not scaled from the 8-bit ones, so that
            // rounding to steps happens once. The equal length lets it overwrite the first version
            // exactly.
            const std::vector<int> values =
                signed_values(converted_piece(source, drawn[l].piece, drawn[l].level_db + shift, work));
            SpokenLine& line = medium.lines[l];
            std::copy(values.begin(), values.end(), clean.begin() + static_cast<std::ptrdiff_t>(line.start));
            // Buried stretches are accepted here, as the line already has its place and must stay.
            const Core core = core_of(values, floor_rms(recipe) * gain, std::max(1.0, 2 * gain), false);
            // A line too faint for any frame to stand clear: its core is its loudest sample.
            size_t loudest_at = 0;
            for (size_t i = 0; i < values.size(); ++i) {
                if (std::abs(values[i]) > std::abs(values[loudest_at])) loudest_at = i;
            }
            line.core_start = line.start + (core.end > core.start ? core.start : loudest_at);
            line.core_end = line.start + (core.end > core.start ? core.end : loudest_at + 1);
        }
    }
    // Measured before the floor and the offset go in, so the peaks are those of the speech alone.
    if (peaks != nullptr) {
        peaks->clear();
        for (const SpokenLine& line : medium.lines) {
            int peak = 0;
            for (uint64_t i = line.start; i < line.end; ++i) peak = std::max(peak, std::abs(clean[i]));
            peaks->push_back(peak);
        }
    }
    std::vector<double> tone;
    if (recipe.floor == RecordedFloor::room_tone) {
        // The tone is lowered by the same gain as the lines, which keeps the distance between
        // them.
        RoomTone scaled = recipe.room_tone;
        scaled.rms *= gain;
        tone = room_tone_of(scaled, clean.size(), work);
    }
    medium.bytes.resize(clean.size());
    for (size_t i = 0; i < clean.size(); ++i) {
        const int dither = static_cast<int>(random() % 3) - 1;
        double floor = 0;
        switch (recipe.floor) {
            case RecordedFloor::digital_silence:
                break;
            case RecordedFloor::dither:
                floor = dither;
                break;
            case RecordedFloor::hum_50_hz:
                floor = std::lround(2.0 * std::sin(2 * PI * 50 * static_cast<double>(i) / RATE)) + dither;
                break;
            case RecordedFloor::room_tone:
                floor = tone[i];
                break;
        }
        const int sample = clean[i] + static_cast<int>(std::lround(floor)) + recipe.dc_offset;
        // Clipped as a converter would: 120 + 2 + 20 = 142 becomes 127, where a bare cast would
        // wrap to -114.
        medium.bytes[i] = static_cast<char>(std::clamp(sample, -128, 127));
    }
    return medium;
}

// Counts afresh in each language: first 2 and step 5 take prompts 2, 7, 12 and so on. The step
// must be at least 1, and a first below the step gives sets that share no prompt with those of
// another such first.
std::vector<std::string> prompts(const std::vector<std::string>& languages, size_t first, size_t step) {
    std::vector<std::string> chosen;
    for (const std::string& language : languages) {
        const std::vector<std::string> all = recordings_in(PROMPTS + language, ".wav");
        for (size_t i = first; i < all.size(); i += step) chosen.push_back(all[i]);
    }
    return chosen;
}

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

bool clip_holds_line(uint64_t start, uint64_t end, const SpokenLine& line) {
    constexpr uint64_t most_missed = 110;  // 10 ms at 11025 samples a second
    constexpr uint64_t most_beyond = 661;  // 60 ms
    return start <= line.core_start + most_missed && start + most_beyond >= line.start &&
           end + most_missed >= line.core_end && end <= line.end + most_beyond;
}

std::vector<RecordedCase> recorded_cases(const std::vector<std::string>& recordings, const RoomTone& soft,
                                         const RoomTone& loud, uint32_t seed, int line_count) {
    // Each case has its own seed, so the media differ in their draws as well as their floors;
    // pauses and level keep the recipe's defaults.
    return {
        {"DigitalSilence", {recordings, RecordedFloor::digital_silence, {}, 0, seed + 1, line_count}},
        {"DigitalSilenceDcPlus12", {recordings, RecordedFloor::digital_silence, {}, 12, seed + 2, line_count}},
        {"Dither", {recordings, RecordedFloor::dither, {}, 0, seed + 3, line_count}},
        {"DitherDcMinus20", {recordings, RecordedFloor::dither, {}, -20, seed + 4, line_count}},
        {"Hum50HzDcMinus7", {recordings, RecordedFloor::hum_50_hz, {}, -7, seed + 5, line_count}},
        {"RoomTone", {recordings, RecordedFloor::room_tone, soft, 0, seed + 6, line_count}},
        {"RoomToneDcPlus20", {recordings, RecordedFloor::room_tone, soft, 20, seed + 7, line_count}},
        {"LoudRoomToneDcMinus3", {recordings, RecordedFloor::room_tone, loud, -3, seed + 8, line_count}},
    };
}
