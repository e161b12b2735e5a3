#pragma once

// What the palette makes of a file's name: its last component, its extension, whether it is
// an image, and the MIME type an upload declares for it.

#include <optional>
#include <string>
#include <string_view>

namespace kestrova {

// Characters that separate path components: "/" for paths of this system, "/" and "\" for
// names a page sent, which may come from anywhere.
enum class Separators { Slash, SlashAndBackslash };

// The last component that names something: empty components and "." are passed over, and a
// path ending in ".." (or holding nothing else) has none.
std::optional<std::string_view> last_component(std::string_view path, Separators separators = Separators::Slash);

// The last component's text after its last dot, lower-cased by the Unicode rules; none when
// the component has no dot or nothing before its last dot (".png" has none, "a." an empty one).
std::optional<std::string> lowercase_extension(std::string_view name);

// png, jpg, jpeg, gif, webp, bmp, tif, tiff, svg, heic, heif, avif.
bool is_image_extension(std::string_view name);

// "image/…" once surrounding white space is removed and ASCII letters lower-cased.
bool is_image_mime(std::string_view mime);

// By extension; "application/octet-stream" for every other one and for none.
std::string_view mime_for_name(std::string_view name);

}  // namespace kestrova
