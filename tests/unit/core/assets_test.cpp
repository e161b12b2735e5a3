/*
 * Asset lookup is tested over hand-built tables of Brotli-compressed entries and over the table
 * generated into the build. The fixture compresses each added content, then builds a path-sorted
 * list of EmbeddedAsset records that point into its own buffers. resolve_asset is checked for its
 * fallback order, and find_asset for refusing entries whose recorded sizes do not match the
 * stream. The last test compares every generated entry with its file on disk, byte for byte.
 */
#include "src/core/assets.h"

#include <brotli/encode.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace kestrova {
namespace {

using assets_detail::EmbeddedAsset;

// A small table built the way the generator builds one.
class AssetTableTest : public testing::Test {
protected:
    // Compresses the content into a new buffer and records its path, mime type and uncompressed
    // length at the same index. Call it for every entry before table().
    void add(std::string path, std::string mime, std::string content) {
        auto& stored = m_compressed.emplace_back();
        // BrotliEncoderMaxCompressedSize bounds the worst-case output, and 16 bytes are spare.
        // size is in and out: it holds the buffer capacity on entry and the written length on
        // return.
        size_t size = BrotliEncoderMaxCompressedSize(content.size()) + 16;
        stored.resize(size);
        ASSERT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                          content.size(), reinterpret_cast<const uint8_t*>(content.data()), &size,
                                          stored.data()));
        // Shrinks the buffer to the bytes actually written, so compressed_size in the table is the
        // exact stream length.
        stored.resize(size);
        m_paths.push_back(std::move(path));
        m_mimes.push_back(std::move(mime));
        m_sizes.push_back(content.size());
    }

    // Rebuilds m_entries on each call from the stored columns. The returned table views m_entries,
    // so a later edit to m_entries[0] shows through the table, as the damaged-entry test relies
    // on. The deques keep each element in place as more are added, so the pointers taken here stay
    // valid.
    AssetTable table() {
        m_entries.clear();
        for (std::size_t i = 0; i < m_paths.size(); ++i) {
            m_entries.push_back(
                EmbeddedAsset{m_paths[i], m_mimes[i], m_compressed[i].data(), m_compressed[i].size(), m_sizes[i]});
        }
        // Sorted by path, the same order the generated table is checked for with is_sorted below.
        std::sort(m_entries.begin(), m_entries.end(), [](auto& a, auto& b) { return a.path < b.path; });
        return m_entries;
    }

    std::string served(AssetTable t, std::string_view path) {
        auto asset = resolve_asset(t, path);
        return asset ? asset->mime + " " + asset->bytes : "<none>";
    }

    std::deque<std::string> m_paths, m_mimes;
    std::deque<std::vector<uint8_t>> m_compressed;
    std::vector<std::size_t> m_sizes;
    std::vector<EmbeddedAsset> m_entries;
};

TEST_F(AssetTableTest, lookup_falls_back_in_order) {
    add("/index.html", "text/html", "root");
    add("/settings.html", "text/html", "settings page");
    add("/settings", "text/plain", "exact file");
    add("/docs/index.html", "text/html", "docs");
    add("/assets/app.js", "text/javascript", "js");
    add("/empty.txt", "text/plain", "");
    const auto t = table();
    struct Case {
        const char* path;
        const char* expected;
    } cases[] = {
        // the file itself wins
        {"/assets/app.js", "text/javascript js"},
        {"/settings", "text/plain exact file"},
        {"/empty.txt", "text/plain "},
        // then path + ".html"
        {"/settings.html", "text/html settings page"},
        // then path + "/index.html"
        {"/docs", "text/html docs"},
        // then index.html, for anything else
        {"/", "text/html root"},
        {"/missing.js", "text/html root"},
        {"/Settings", "text/html root"},
        {"/docs/", "text/html root"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(served(t, c.path), c.expected) << c.path;
    }
}

// The table has no /index.html, so the final fallback has nothing to give and the lookup returns
// nothing.
TEST_F(AssetTableTest, without_an_index_an_unknown_path_gets_nothing) {
    add("/a.css", "text/css", "a");
    EXPECT_EQ(served(table(), "/b.css"), "<none>");
}

TEST_F(AssetTableTest, a_damaged_entry_is_not_served) {
    add("/index.html", "text/html", "root page with some length");
    auto t = table();
    // Only the expected size is off by one, so the stream still decodes but its length does not
    // match.
    m_entries[0].size += 1;  // the recorded size no longer matches what decompresses
    EXPECT_FALSE(find_asset(t, "/index.html"));
    // The size is restored before cutting the stream, so each check exercises one fault alone.
    m_entries[0].size -= 1;
    m_entries[0].compressed_size -= 2;  // truncated stream
    EXPECT_FALSE(find_asset(t, "/index.html"));
}

// Reads the whole file in binary mode, so the comparison with the embedded bytes sees no newline
// translation.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The table generated into this build serves the page the build embedded, byte for byte.
TEST(EmbeddedAssets, generated_table_serves_the_built_pages) {
    const std::filesystem::path dist = KESTROVA_SOURCE_DIR "/ui/dist";
    // Uses ui/dist when it holds an index.html; otherwise it uses its parent ui folder.
    const std::filesystem::path root = std::filesystem::exists(dist / "index.html") ? dist : dist.parent_path();
    auto index = resolve_local_asset("/index.html");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->mime, "text/html");
    EXPECT_EQ(index->bytes, read_file(root / "index.html"));
    EXPECT_NE(index->bytes.find("<title>Kestrova</title>"), std::string::npos);
    EXPECT_NE(index->bytes.find("id=\"app\""), std::string::npos);
    // The root of the local origin is the page shell too.
    auto served_root = resolve_local_asset("/");
    ASSERT_TRUE(served_root);
    EXPECT_EQ(served_root->bytes, index->bytes);

    const auto table = embedded_assets();
    EXPECT_TRUE(std::is_sorted(table.begin(), table.end(), [](auto& a, auto& b) { return a.path < b.path; }));
    for (const auto& entry : table) {
        auto asset = find_asset(table, entry.path);
        ASSERT_TRUE(asset) << entry.path;
        // Each entry path drops its leading slash to become a path relative to root, and its
        // decompressed bytes must equal that file.
        EXPECT_EQ(asset->bytes, read_file(root / std::string(entry.path.substr(1)))) << entry.path;
    }
}

}  // namespace
}  // namespace kestrova
