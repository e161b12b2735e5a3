// config.json must always hold one complete record: saves racing from several threads and
// a process killed in the middle of saving never leave a file that fails to read.

#include "src/core/config.h"
#include "tests/unit/temp_folder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// Counts emit_to calls, one per finished save. The counter is atomic because six saver threads
// emit at once. emit_all is ignored.
class CountingSink : public host::EventSink {
public:
    void emit_to(std::string_view, std::string_view, std::string_view) override { ++m_count; }
    void emit_all(std::string_view, std::string_view) override {}
    int count() const { return m_count; }

private:
    std::atomic<int> m_count{0};
};

using testing::TempFolder;

// Large enough that writing it takes a while, and different for every seed, so a mixed or
// cut file cannot read back as any of the saved records.
ShellConfig record(int seed, int items) {
    ShellConfig config;
    // The seed goes into the URL, the shortcut and every item id, so no two records share any of
    // these strings.
    config.workspace_url = "https://tasks" + std::to_string(seed) + ".example.com";
    config.shortcut = "ctrl+" + std::to_string(seed);
    for (int i = 0; i < items; ++i) {
        const auto id = std::to_string(seed) + "-" + std::to_string(i);
        config.starred_items.push_back(
            {"card", "c" + id, "Title " + id, "b" + id, "house", "Home/Work", "Home / Work"});
        // The count is the item index, and last_used is offset by the seed, so usage entries also
        // differ between records.
        config.usage_counts["card:c" + id] = {static_cast<std::uint32_t>(i),
                                              1700000000000u + static_cast<unsigned>(seed)};
    }
    return config;
}

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    // Gives nullopt when the file cannot be opened, for example before the first save finishes;
    // the reader loop skips those turns.
    if (!file) return std::nullopt;
    return std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(ShellConfigFault, racing_saves_never_leave_a_file_that_fails_to_read) {
    TempFolder temp;
    CountingSink sink;
    // The folder lookup always succeeds with the temp folder, so every save targets the same
    // config.json.
    ConfigStore store([&] { return Result<fs::path>(temp.path()); }, sink);
    const auto file = temp.path() / "config.json";

    constexpr int THREADS = 6;
    constexpr int SAVES_PER_THREAD = 30;
    std::vector<ShellConfig> records;
    // 300 items per record make each write long enough for the reader to overlap it often.
    for (int t = 0; t < THREADS; ++t) records.push_back(record(t, 300));

    std::atomic<bool> done{false};
    std::atomic<int> unreadable{0};
    std::atomic<int> reads{0};
    // Reads and parses the file in a tight loop until every saver has joined. Any snapshot that
    // fails to parse is counted as unreadable.
    std::thread reader([&] {
        while (!done) {
            if (auto text = read_file(file)) {
                ++reads;
                if (!read_shell_config_json(*text)) ++unreadable;
            }
        }
    });

    std::vector<std::thread> savers;
    std::atomic<int> failed_saves{0};
    for (int t = 0; t < THREADS; ++t) {
        savers.emplace_back([&, t] {
            for (int i = 0; i < SAVES_PER_THREAD; ++i)
                if (!save_shell_config(store, records[static_cast<std::size_t>(t)])) ++failed_saves;
        });
    }
    for (auto& saver : savers) saver.join();
    // done is set only after all savers have joined, so the reader keeps reading through the last
    // save.
    done = true;
    reader.join();

    EXPECT_EQ(failed_saves.load(), 0);
    EXPECT_EQ(unreadable.load(), 0) << "of " << reads.load() << " reads";
    // One event per successful save: 6 threads × 30 saves = 180.
    EXPECT_EQ(sink.count(), THREADS * SAVES_PER_THREAD);

    const auto final_record = read_shell_config_json(*read_file(file));
    ASSERT_TRUE(final_record);
    // The final file must equal one whole record from the six, not a mix of two.
    EXPECT_NE(std::find(records.begin(), records.end(), *final_record), records.end());
}

TEST(ShellConfigFault, killed_while_saving_leaves_a_complete_file) {
    TempFolder temp;
    const auto file = temp.path() / "config.json";
    const std::vector<ShellConfig> records = {record(1, 1500), record(2, 1500)};
    // A fixed seed makes the kill delays, and so this test's timing, repeat from run to run.
    std::mt19937 random(12345);

    for (int round = 0; round < 25; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            CountingSink sink;
            ConfigStore store([&] { return Result<fs::path>(temp.path()); }, sink);
            // The child saves the two records in turn forever. It never leaves this loop, so only
            // the kill ends it and it never runs the rest of the test.
            for (unsigned i = 0;; ++i) (void)save_shell_config(store, records[i % 2]);
        }
        // Waits between 2 and 32 ms (2000 µs plus up to 29,999 µs) before the kill, so the kill
        // lands at varying points in a save.
        std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 30000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // The child must have died from the signal; an exit would mean the save loop stopped by
        // itself.
        ASSERT_TRUE(WIFSIGNALED(status));

        const auto text = read_file(file);
        if (!text) continue;  // killed before the first save finished
        const auto read = read_shell_config_json(*text);
        ASSERT_TRUE(read) << "round " << round << ": " << read.error() << " (" << text->size() << " bytes)";
        // What survives a kill is always one of the two complete records, never part of one.
        EXPECT_TRUE(*read == records[0] || *read == records[1]) << "round " << round;
    }

    // What the killed saves left behind goes at the next start.
    CountingSink sink;
    ConfigStore store([&] { return Result<fs::path>(temp.path()); }, sink);
    // The stale sweep runs as it would at the next start and must leave config.json as the only
    // entry in the folder.
    remove_stale_config_temporaries(store);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(temp.path())) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"config.json"});
}

}  // namespace
}  // namespace kestrova
