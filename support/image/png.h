#pragma once

// PNG decoding to straight (not premultiplied) 8-bit RGBA.

#include <cstdint>
#include <span>
#include <vector>

#include "support/result.h"

namespace kestrova::image {

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Rows top to bottom, four bytes a pixel (R, G, B, A), no padding.
    std::vector<std::uint8_t> pixels;

    bool operator==(const RgbaImage&) const = default;
};

// Any colour type and bit depth is converted. Errors: "not a PNG image",
// "image too large", or "bad PNG image: {libpng's reason}".
Result<RgbaImage> decode_png(std::span<const std::uint8_t> bytes);

}  // namespace kestrova::image
