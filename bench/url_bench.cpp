// URL parsing and serialising: the WPT inputs as a broad mix, and the addresses the shell
// meets every day.

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/core/workspace_url.h"
#include "support/url/url.h"

namespace {

// Collects the "input" string of each object entry in both data files. Entries of any other kind,
// and objects without "input", are skipped.
std::vector<std::string> wpt_inputs() {
    std::vector<std::string> inputs;
    const std::string dir = std::string(KESTROVA_SOURCE_DIR) + "/tests/wpt/data/";
    for (const char* name : {"urltestdata.json", "toascii.json"}) {
        std::ifstream file(dir + name, std::ios::binary);
        // A missing file is skipped, so the other file can still supply inputs. If both are
        // missing, the list is empty and the benchmark reports an error instead of running.
        if (!file) continue;
        for (const auto& entry : nlohmann::json::parse(file)) {
            if (entry.is_object() && entry.contains("input")) inputs.push_back(entry["input"].get<std::string>());
        }
    }
    return inputs;
}

// Ports, escaped queries, the shell's own kestrova links, IPv4 and IPv6 hosts, about: and mailto:,
// and a host with non-ASCII bytes. That host's literal is split after its last escape so that the
// following letter is not read as another hex digit of that escape.
const std::vector<std::string> WORKSPACE_URLS = {
    "https://example.com:8443/board/abc?cards=x",
    "https://workspace.example.org/",
    "http://localhost:8090/api/health",
    "https://example.com/api/collections/cards/records?filter=%28list%3D%27abc%27%29&sort=-position&perPage=1",
    "https://example.com/v1/boards/b1234567890/cards?note=n1",
    "kestrova://capture?title=Buy+milk&description=two%20litres&board=b123",
    "kestrova://open?url=https%3A%2F%2Fexample.com%2Fboard%2Fabc",
    "http://192.168.1.10:8090/",
    "http://[::1]:8090/",
    "about:blank",
    "mailto:someone@example.com",
    "https://b\xC3\xBC"
    "cher.example/",
};

void parse_and_serialise(benchmark::State& state, const std::vector<std::string>& inputs) {
    for (auto _ : state) {
        for (const auto& input : inputs) {
            auto url = kestrova::url::parse(input);
            // href is serialised only when the parse succeeds, but failed inputs still count in
            // the item totals below.
            if (url) benchmark::DoNotOptimize(url->href());
            benchmark::DoNotOptimize(url);
        }
    }
    // Iterations times the input count makes the item rate a per-URL rate, whatever the size of
    // the list.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * inputs.size()));
    // Seconds per URL (shown as e.g. 180n for 180 ns), the figure compared across parsers.
    state.counters["time_per_url"] = benchmark::Counter(static_cast<double>(state.iterations() * inputs.size()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ParseSerialiseWptInputs(benchmark::State& state) {
    // Static, so the files are read and parsed once for every run of this benchmark, not once per
    // run.
    static const auto inputs = wpt_inputs();
    if (inputs.empty()) {
        state.SkipWithError("web-platform-tests URL data not found");
        return;
    }
    parse_and_serialise(state, inputs);
}
BENCHMARK(BM_ParseSerialiseWptInputs);

void BM_ParseSerialiseWorkspaceUrls(benchmark::State& state) { parse_and_serialise(state, WORKSPACE_URLS); }
BENCHMARK(BM_ParseSerialiseWorkspaceUrls);

void BM_ParseSerialiseTypicalBoardUrl(benchmark::State& state) {
    // With one input, the figure is the cost of the commonest address alone, apart from the mix.
    parse_and_serialise(state, {"https://example.com:8443/board/abc?cards=x"});
}
BENCHMARK(BM_ParseSerialiseTypicalBoardUrl);

void BM_FormUrlencodedRoundTrip(benchmark::State& state) {
    // Plus-spaces, percent escapes and a multi-byte escape. Each iteration parses the query into
    // pairs and then serialises those pairs back.
    const std::string query = "title=Buy+milk&description=two%20litres%2C%20skimmed&board=b123&note=%E2%9C%93";
    for (auto _ : state) {
        auto pairs = kestrova::url::form_urlencoded_parse(query);
        benchmark::DoNotOptimize(kestrova::url::form_urlencoded_serialize(pairs));
    }
    // One item per round trip, not per pair.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormUrlencodedRoundTrip);

void BM_NormalizeWorkspaceUrl(benchmark::State& state) {
    // The input has surrounding spaces, a mixed-case host and no scheme.
    for (auto _ : state) benchmark::DoNotOptimize(kestrova::normalize_workspace_url("  Example.COM:8443/board/abc "));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NormalizeWorkspaceUrl);

}  // namespace
