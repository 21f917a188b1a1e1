/*
 * Reduces a source's signed 8-bit samples to one minimum and maximum per pixel column, then draws
 * rows of such columns as an SVG document. The columns are sized once from the expected sample
 * count and filled block by block in source order, with the running sample count inside them
 * linking one call to the next. Drawing begins once they are filled: each row is placed by its
 * index, and its wave, clips and ticks share the scale of one column to a pixel.
 */
#include "clips/picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "clips/markup.h"
#include "clips/messages.h"
#include "clips/report.h"

namespace {

// Each row has its name above the plot and the time axis below.
constexpr int LEFT = PLOT_LEFT;
// The 30 above the plot and its 100 leave 40 below, where the time labels' base line lies 18 down.
constexpr int ROW_HEIGHT = 170;
constexpr int PLOT_TOP = 30;  // from the top of the row

// For 18.877 seconds, a step of 0.5 gives a quotient of about 37.8 and 1 gives 18.9, so 1 is
// taken. Past 72000 seconds no listed step fits and whole hours are used: 100000 seconds gives
// 7200.
double tick_step(double seconds) {
    for (const double step : TICK_STEPS) {
        if (seconds / step <= MOST_TICKS) return step;
    }
    return std::ceil(seconds / MOST_TICKS / 3600) * 3600;
}

void append_row(std::string& svg, const PictureRow& row, int top, uint32_t sample_rate) {
    const double samples_per_pixel = static_cast<double>(row.columns.samples_per_column);
    const auto x_of = [&](uint64_t sample) { return LEFT + static_cast<double>(sample) / samples_per_pixel; };
    const int width = static_cast<int>(row.columns.minimum.size());
    const int plot_top = top + PLOT_TOP;
    const double middle = plot_top + PLOT_HEIGHT / 2.0;
    // Two pixels stay free at the plot's top and bottom: a sample of -128 reaches 48 of the 50
    // pixels below the middle.
    const double scale = (PLOT_HEIGHT / 2.0 - 2) / 128.0;

    svg += "<text x=\"" + short_number(LEFT) + "\" y=\"" + short_number(top + 20) + "\" font-size=\"14\">" +
           xml_text(row.name) + "</text>\n";
    svg += "<rect class=\"plot\" x=\"" + short_number(LEFT) + "\" y=\"" + short_number(plot_top) + "\" width=\"" +
           short_number(std::max(width, 1)) + "\" height=\"" + short_number(PLOT_HEIGHT) + "\"/>\n";
    // SVG paints in document order, so the clips go over the plot's ground and under the wave.
    for (size_t i = 0; i < row.clips.size(); ++i) {
        const Clip& clip = row.clips[i];
        const double left = x_of(clip.start);
        // A clip shorter than a pixel's samples would otherwise be too thin to see.
        const double clip_width = std::max(1.0, x_of(clip.start + clip.length) - left);
        svg += "<rect class=\"clip\" x=\"" + short_number(left) + "\" y=\"" + short_number(plot_top) + "\" width=\"" +
               short_number(clip_width) + "\" height=\"" + short_number(PLOT_HEIGHT) + "\"/>\n";
        svg += "<text class=\"number\" x=\"" + short_number(left + clip_width / 2) + "\" y=\"" +
               short_number(plot_top + 13) + "\">" + std::to_string(i + 1) +
               (i < row.half_speed.size() && row.half_speed[i] ? HALF_SPEED_SIGN : "") + "</text>\n";
    }
    svg += "<path class=\"wave\" d=\"";
    for (int column = 0; column < width; ++column) {
        int minimum = row.columns.minimum[static_cast<size_t>(column)];
        int maximum = row.columns.maximum[static_cast<size_t>(column)];
        // Such a column still holds the starting marks, 127 and -128, and is drawn as silence.
        if (maximum < minimum) minimum = maximum = 0;  // no sample reached the column
        const double high = middle - maximum * scale;
        // A column of silence still shows, as a line one pixel high.
        const double low = std::max(high + 1, middle - minimum * scale);
        svg += 'M';
        // The half pixel centres the one-pixel stroke on its column; on a whole number it would
        // straddle two.
        svg += short_number(LEFT + column + 0.5) + " " + short_number(high) + "V" + short_number(low);
    }
    svg += "\"/>\n";

    const double seconds = static_cast<double>(row.sample_count) / sample_rate;
    const double step = tick_step(seconds);
    const int axis = plot_top + PLOT_HEIGHT;
    // The small allowance keeps a tick that falls on the very end: 3 * 0.1 comes out slightly
    // above 0.3. An empty source still gets its tick at 0.
    for (int tick = 0; tick * step <= seconds + 1e-9; ++tick) {
        const double x = x_of(static_cast<uint64_t>(std::llround(tick * step * sample_rate)));
        svg += "<line class=\"tick\" x1=\"" + short_number(x) + "\" y1=\"" + short_number(axis) + "\" x2=\"" +
               short_number(x) + "\" y2=\"" + short_number(axis + 5) + "\"/>\n";
        svg += "<text class=\"time\" x=\"" + short_number(x) + "\" y=\"" + short_number(axis + AXIS_LABEL_GAP) + "\">" +
               short_number(tick * step) + "</text>\n";
    }
    svg += "<text x=\"" + short_number(LEFT + width + 8) + "\" y=\"" + short_number(axis + AXIS_LABEL_GAP) +
           "\" font-size=\"11\">秒</text>\n";
}

}  // namespace

WaveColumns start_wave_columns(uint64_t sample_count) {
    WaveColumns columns;
    // Rounding up keeps within the column limit: 208114 samples give 209 per column and 996
    // columns, the last one partly filled. An empty source gets no columns, and the 1 keeps the
    // divisions by this value valid.
    columns.samples_per_column = std::max<uint64_t>(1, (sample_count + PICTURE_COLUMNS - 1) / PICTURE_COLUMNS);
    const auto count =
        static_cast<size_t>((sample_count + columns.samples_per_column - 1) / columns.samples_per_column);
    // Every column's first sample moves both marks.
    columns.minimum.assign(count, INT8_MAX);
    columns.maximum.assign(count, INT8_MIN);
    return columns;
}

void add_to_columns(WaveColumns& columns, const unsigned char* bytes, size_t count) {
    size_t position = 0;
    while (position < count) {
        const auto column = static_cast<size_t>(columns.samples_seen / columns.samples_per_column);
        if (column >= columns.minimum.size()) return;  // the source grew while it was read
        // A block may end inside a column. With 209 per column, a first block of 65536 leaves 119
        // samples in column 313, so the next call begins with the 90 it lacks.
        const uint64_t left_in_column = columns.samples_per_column - columns.samples_seen % columns.samples_per_column;
        const size_t part = static_cast<size_t>(std::min<uint64_t>(count - position, left_in_column));
        int8_t low = columns.minimum[column];
        int8_t high = columns.maximum[column];
        for (size_t i = 0; i < part; ++i) {
            // The bytes are two's complement samples: 0xFF is -1 and 0x80 is -128.
            const auto sample = static_cast<int8_t>(bytes[position + i]);
            low = std::min(low, sample);
            high = std::max(high, sample);
        }
        columns.minimum[column] = low;
        columns.maximum[column] = high;
        position += part;
        columns.samples_seen += part;
    }
}

std::string picture_svg(const std::vector<PictureRow>& rows, uint32_t sample_rate) {
    // Without rows or columns the picture still has a valid size, 61 by 170.
    size_t widest = 1;
    for (const PictureRow& row : rows) widest = std::max(widest, row.columns.minimum.size());
    const int width = LEFT + static_cast<int>(widest) + PLOT_RIGHT_MARGIN;
    const int height = ROW_HEIGHT * static_cast<int>(std::max<size_t>(rows.size(), 1));
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + short_number(width) + "\" height=\"" +
           short_number(height) + "\" viewBox=\"0 0 " + short_number(width) + " " + short_number(height) +
           "\" font-family=\"sans-serif\">\n";
    const PlotColours& colour = PLOT_COLOURS;
    svg += "<style>\n";
    svg += ".plot { fill: " + std::string(colour.plot) + "; stroke: " + std::string(colour.frame) +
           "; stroke-width: 1; }\n";
    svg +=
        ".clip { fill: " + std::string(colour.clip) + "; fill-opacity: " + short_number(colour.clip_opacity) + "; }\n";
    svg += ".number { font-size: 11px; text-anchor: middle; fill: " + std::string(colour.number) + "; }\n";
    svg += ".wave { fill: none; stroke: " + std::string(colour.wave) + "; stroke-width: 1; }\n";
    svg += ".tick { stroke: " + std::string(colour.tick) + "; stroke-width: 1; }\n";
    svg += ".time { font-size: 11px; text-anchor: middle; fill: " + std::string(colour.time) + "; }\n";
    svg += "</style>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"" + std::string(colour.background) + "\"/>\n";
    for (size_t i = 0; i < rows.size(); ++i) append_row(svg, rows[i], ROW_HEIGHT * static_cast<int>(i), sample_rate);
    svg += "</svg>\n";
    return svg;
}
