/*
 * Decodes PNG bytes into an RgbaImage through libpng's simplified API: the signature is checked,
 * the header is read, the size is bounded, RGBA output is requested, then the pixels are read into
 * a buffer sized for that format. ImageReader owns the png_image, so each return, on error or
 * success, frees libpng's state.
 */
#include "support/image/png.h"

#include <png.h>

#include <cstring>
#include <string>

namespace kestrova::image {

namespace {

// Larger than any icon the program carries, small enough that width × height × 4 fits
// comfortably in memory and in 32 bits.
constexpr std::uint32_t MAX_SIDE = 4096;

constexpr std::size_t SIGNATURE_SIZE = 8;

// Releases libpng's reader state on every path out.
class ImageReader {
public:
    ImageReader() {
        // The simplified API requires a zeroed struct with its version set before a read begins.
        std::memset(&m_image, 0, sizeof m_image);
        m_image.version = PNG_IMAGE_VERSION;
    }
    ~ImageReader() { png_image_free(&m_image); }
    ImageReader(const ImageReader&) = delete;
    ImageReader& operator=(const ImageReader&) = delete;

    png_image& get() { return m_image; }
    Error error() const { return make_error(std::string("bad PNG image: ") + m_image.message); }

private:
    png_image m_image;
};

}  // namespace

Result<RgbaImage> decode_png(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < SIGNATURE_SIZE || png_sig_cmp(bytes.data(), 0, SIGNATURE_SIZE) != 0) {
        return make_error("not a PNG image");
    }
    ImageReader reader;
    png_image& image = reader.get();
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        return reader.error();
    }
    // Checked before the buffer is allocated: at 4096 × 4096 it takes 4096 × 4096 × 4 = 67,108,864
    // bytes.
    if (image.width > MAX_SIDE || image.height > MAX_SIDE) {
        return make_error("image too large");
    }
    image.format = PNG_FORMAT_RGBA;
    RgbaImage decoded;
    decoded.width = image.width;
    decoded.height = image.height;
    decoded.pixels.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 gives packed rows of width × 4 bytes, the layout RgbaImage promises.
    if (!png_image_finish_read(&image, nullptr, decoded.pixels.data(), 0, nullptr)) {
        return reader.error();
    }
    return decoded;
}

}  // namespace kestrova::image
