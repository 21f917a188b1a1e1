/*
 * Turns the bytes of a PNG into rows of RGB bytes. The chunks are walked once to take the size and
 * join the compressed data, which is then inflated as a single zlib stream. Each row's filter is
 * undone from pixels already rebuilt, so rows go from the top and bytes from the left, and last
 * any transparency is laid over white. A wrong signature, another kind of PNG or data that does
 * not inflate to exactly the expected size throws.
 */
#include "tests/png_image.h"

#include <zlib.h>

#include <cstdlib>
#include <stdexcept>

namespace {

uint32_t big_endian(const std::string& bytes, size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

// Picks the neighbour nearest to the estimate. On a tie left goes before up and up before up_left,
// as PNG encoders assume. For 50, 60 and 55 the estimate is 55, so up_left is chosen.
int paeth(int left, int up, int up_left) {
    const int estimate = left + up - up_left;
    const int to_left = std::abs(estimate - left);
    const int to_up = std::abs(estimate - up);
    const int to_up_left = std::abs(estimate - up_left);
    if (to_left <= to_up && to_left <= to_up_left) return left;
    return to_up <= to_up_left ? up : up_left;
}

}  // namespace

Image read_png(const std::string& bytes) {
    if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) throw std::runtime_error("not a PNG");
    Image image;
    int channels = 0;
    std::string compressed;
    for (size_t at = 8; at + 8 <= bytes.size();) {
        const uint32_t length = big_endian(bytes, at);
        const std::string type = bytes.substr(at + 4, 4);
        const std::string data = bytes.substr(at + 8, length);
        if (type == "IHDR") {
            image.width = static_cast<int>(big_endian(data, 0));
            image.height = static_cast<int>(big_endian(data, 4));
            const int depth = data[8];
            const int colour = data[9];
            if (depth != 8 || (colour != 2 && colour != 6) || data[12] != 0) throw std::runtime_error("PNG kind");
            channels = colour == 6 ? 4 : 3;
        } else if (type == "IDAT") {
            compressed += data;
        }
        // Length, type and checksum take four bytes each around the data; the checksum is stepped
        // over unread.
        at += 12 + length;
    }
    const size_t stride = static_cast<size_t>(image.width) * static_cast<size_t>(channels);
    // Each row has a filter byte before its samples: two RGBA pixels take 9 bytes here and 8 in
    // pixels.
    std::string raw((stride + 1) * static_cast<size_t>(image.height), '\0');
    uLongf raw_size = raw.size();
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_size, reinterpret_cast<const Bytef*>(compressed.data()),
                   compressed.size()) != Z_OK ||
        raw_size != raw.size()) {
        throw std::runtime_error("PNG data");
    }
    std::vector<uint8_t> pixels(stride * static_cast<size_t>(image.height));
    for (size_t y = 0; y < static_cast<size_t>(image.height); ++y) {
        const int filter = raw[y * (stride + 1)];
        for (size_t x = 0; x < stride; ++x) {
            const int value = static_cast<unsigned char>(raw[y * (stride + 1) + 1 + x]);
            // The left neighbour is the same channel one pixel back, not the byte before;
            // neighbours outside the picture count as 0.
            const int left = x >= static_cast<size_t>(channels) ? pixels[y * stride + x - channels] : 0;
            const int up = y > 0 ? pixels[(y - 1) * stride + x] : 0;
            const int up_left =
                x >= static_cast<size_t>(channels) && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
            const int predicted = filter == 1   ? left
                                  : filter == 2 ? up
                                  : filter == 3 ? (left + up) / 2
                                  : filter == 4 ? paeth(left, up, up_left)
                                                : 0;
            // The sum wraps at 256, as the filters require: 250 + 10 gives 4.
            pixels[y * stride + x] = static_cast<uint8_t>(value + predicted);
        }
    }
    // Over white, as the picture is seen.
    image.rgb.resize(3 * static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    for (size_t i = 0; i < static_cast<size_t>(image.width) * static_cast<size_t>(image.height); ++i) {
        const int alpha = channels == 4 ? pixels[i * 4 + 3] : 255;
        for (size_t c = 0; c < 3; ++c) {
            const int value = pixels[i * static_cast<size_t>(channels) + c];
            // A value of 100 at alpha 128 becomes (12800 + 32385) / 255 = 177.
            image.rgb[i * 3 + c] = static_cast<uint8_t>((value * alpha + 255 * (255 - alpha)) / 255);
        }
    }
    return image;
}
