// Costs of the settings record: writing and reading its JSON forms, and a whole save and
// load of config.json in a temporary folder.

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "src/core/config.h"
#include "tests/unit/temp_folder.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

// Drops every event it is given, so nothing the store emits during a save or load adds work to the
// timed loops.
class NullSink : public host::EventSink {
public:
    void emit_to(std::string_view, std::string_view, std::string_view) override {}
    void emit_all(std::string_view, std::string_view) override {}
};

// A record the size a heavy palette user reaches: many starred and recent items and usage
// entries.
ShellConfig typical_record(int items) {
    ShellConfig config;
    config.workspace_url = "https://tasks.example.com";
    config.last_board = "b0";
    config.last_list = "l0";
    config.palette_position = PalettePosition{120, -40};
    config.palette_size = PaletteSize{720, 480};
    // Each pass adds one entry to each of the four lists and maps. With items = 500 the record
    // holds 500 favourite boards, 500 starred items, 500 recent items and 500 usage entries; with
    // items = 0 only the fixed fields above are set.
    for (int i = 0; i < items; ++i) {
        const auto id = std::to_string(i);
        config.favorite_boards.push_back("board" + id);
        config.starred_items.push_back(
            {"card", "card" + id, "Starred card " + id, "board" + id, "house", "Home", "Home / Work"});
        config.recent_items.push_back({"note", "note" + id, "Recent note " + id, "board" + id, "", "", "Inbox"});
        // The key carries the id, so every pass adds a distinct entry rather than overwriting one.
        // The count is i and the stamp is the base value plus i.
        config.usage_counts["card:card" + id] = {static_cast<std::uint32_t>(i),
                                                 1700000000000u + static_cast<unsigned>(i)};
    }
    return config;
}

void BM_WriteFileForm(benchmark::State& state) {
    const auto config = typical_record(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(write_shell_config_file(config));
}
// The sizes 0, 50 and 500 show how the cost grows, starting from a record with empty lists.
BENCHMARK(BM_WriteFileForm)->Arg(0)->Arg(50)->Arg(500);

void BM_WriteCompactForm(benchmark::State& state) {
    const auto config = typical_record(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(write_shell_config_json(config));
}
BENCHMARK(BM_WriteCompactForm)->Arg(0)->Arg(50)->Arg(500);

void BM_ReadFileForm(benchmark::State& state) {
    // The text is written once, before the loop, so only the reading is timed. The dereference
    // assumes that writing the record succeeds.
    const auto text = *write_shell_config_file(typical_record(static_cast<int>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(read_shell_config_json(text));
    // Iterations times the text length gives a bytes-per-second figure, so the three sizes compare
    // as read throughput.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadFileForm)->Arg(0)->Arg(50)->Arg(500);

void BM_Patch(benchmark::State& state) {
    const auto config = typical_record(static_cast<int>(state.range(0)));
    // The same two-key patch is used at every size, so differences between the sizes come from the
    // record it is applied to.
    const auto patch = *json::parse(R"({"close_keeps_running":false,"last_board":"b9"})");
    for (auto _ : state) benchmark::DoNotOptimize(patch_shell_config(config, patch));
}
BENCHMARK(BM_Patch)->Arg(0)->Arg(50)->Arg(500);

using testing::TempFolder;

// Includes the flush to disk that makes a save survive a crash.
void BM_SaveToDisk(benchmark::State& state) {
    TempFolder temp;
    NullSink sink;
    // Every time the store asks for its folder, this lambda returns the temporary folder, so saves
    // and loads happen only inside it.
    ConfigStore store([&] { return Result<fs::path>(temp.path()); }, sink);
    const auto config = typical_record(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(save_shell_config(store, config));
}
BENCHMARK(BM_SaveToDisk)->Arg(0)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

void BM_LoadFromDisk(benchmark::State& state) {
    TempFolder temp;
    NullSink sink;
    ConfigStore store([&] { return Result<fs::path>(temp.path()); }, sink);
    (void)save_shell_config(store, typical_record(static_cast<int>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(load_shell_config(store));
}
BENCHMARK(BM_LoadFromDisk)->Arg(0)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kestrova
