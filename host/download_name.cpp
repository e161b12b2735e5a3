#include "host/download_name.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "support/os_error.h"
#include "support/text/utf8.h"

namespace kestrova::host {

namespace {

// The longest prefix of valid UTF-8 `text` within `limit` bytes that ends on a character.
std::string_view cut_to(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

// `stem` + `suffix` + `extension` within `limit`, shortening the stem; an extension too long to
// leave room for one character of the stem counts as part of it, so the name still starts as
// it did.
std::string fitted(std::string_view name, std::string_view suffix, std::size_t limit) {
    std::string_view stem = name;
    std::string_view extension;
    const auto dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
    }
    std::string_view kept;
    if (extension.size() + suffix.size() < limit) {
        kept = cut_to(stem, limit - suffix.size() - extension.size());
    }
    if (kept.empty()) {
        kept = cut_to(name, limit - suffix.size());
        extension = {};
    }
    std::string out(kept);
    out.append(suffix).append(extension);
    return out;
}

bool is_trimmed_at_start(char32_t c) { return c == '.' || text::is_white_space(c); }

}  // namespace

std::string safe_download_name(std::string_view suggested) {
    const std::string valid = text::to_valid_utf8(suggested);
    std::string cleaned;
    for (std::size_t pos = 0; pos < valid.size();) {
        const text::CodePoint cp = text::decode_code_point(valid, pos);
        const std::string_view bytes = std::string_view(valid).substr(pos, cp.length);
        pos += cp.length;
        if (cleaned.empty() && is_trimmed_at_start(cp.value)) {
            continue;
        }
        if (cp.value == '/' || cp.value == '\\' || text::is_control(cp.value)) {
            cleaned.push_back('_');
        } else {
            cleaned.append(bytes);
        }
    }
    const std::string_view trimmed = text::trim_white_space(cleaned);
    if (trimmed.empty()) {
        return std::string(FALLBACK_DOWNLOAD_NAME);
    }
    return fitted(trimmed, "", MAX_SAFE_NAME_BYTES);
}

std::string numbered_name(std::string_view name, unsigned n) {
    if (n == 0) {
        return std::string(name);
    }
    return fitted(name, " (" + std::to_string(n) + ")", MAX_DOWNLOAD_NAME_BYTES);
}

Result<std::filesystem::path> reserve_download_path(const std::filesystem::path& folder, std::string_view name) {
    for (unsigned n = 0; n <= MAX_NAME_NUMBER; ++n) {
        const std::filesystem::path candidate = folder / numbered_name(name, n);
        // O_EXCL makes taking the name and checking that it was free one step.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        if (errno != EEXIST) {
            return make_error(os_error_text(errno));
        }
    }
    return make_error("every numbered name is taken");
}

}  // namespace kestrova::host
