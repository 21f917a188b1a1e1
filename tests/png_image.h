#pragma once

// Reads the PNG pictures a renderer writes: 8 bits a channel, RGB or RGBA, not interlaced.

#include <cstdint>
#include <string>
#include <vector>

struct Pixel {
    int red;
    int green;
    int blue;
};

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // three bytes a pixel, rows from the top
    Pixel at(int x, int y) const {
        const size_t i = 3 * (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x));
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// Throws where the file is not such a PNG.
Image read_png(const std::string& bytes);
