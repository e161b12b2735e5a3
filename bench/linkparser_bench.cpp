// Cost of parsing one kestrova:// link, from the shortest to the largest the parser accepts.

#include <benchmark/benchmark.h>

#include <string>

#include "linkparser/deep_link.h"

namespace {

void parse(benchmark::State& state, const std::string& link) {
    for (auto _ : state) {
        auto result = kestrova::link::parse_deep_link(link);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(link.size()));
}

void BM_CodingToolsLink(benchmark::State& state) { parse(state, "kestrova://coding-tools"); }

void BM_CaptureLinkTypical(benchmark::State& state) {
    parse(state,
          "kestrova://capture?title=Fix+the+login+redirect&description=Seen+on+staging%0Aafter+the+deploy"
          "&board=inbox_1&url=https%3A%2F%2Fexample.com%2Fissues%2F42");
}

void BM_OpenLinkTypical(benchmark::State& state) {
    parse(state,
          "kestrova://open?tool=claude_code&repo=https%3A%2F%2Fgithub.com%2Fteam%2Frepo&branch=feature%2Flogin"
          "&sha=0123456789abcdef0123456789abcdef01234567&prompt_id=run_42-a");
}

void BM_OpenLinkScpRemote(benchmark::State& state) {
    parse(state, "kestrova://open?tool=zed&repo=git%4010.0.0.7%3Ateam%2Frepo.git");
}

// The largest valid capture link: a 4000-byte description, 2048-byte url and 300-byte title.
void BM_CaptureLinkLargest(benchmark::State& state) {
    parse(state, "kestrova://capture?title=" + std::string(300, 't') + "&description=" + std::string(4000, 'd') +
                     "&url=https://example.com/" + std::string(2028, 'u'));
}

// Percent escapes everywhere: every byte of the value goes through decoding.
void BM_CaptureLinkEscaped(benchmark::State& state) {
    std::string description;
    for (int i = 0; i < 1300; ++i) description += "%C3%A9";
    parse(state, "kestrova://capture?description=" + description);
}

void BM_TooLongLink(benchmark::State& state) { parse(state, "kestrova://capture?title=" + std::string(9000, 'a')); }

}  // namespace

BENCHMARK(BM_CodingToolsLink);
BENCHMARK(BM_CaptureLinkTypical);
BENCHMARK(BM_OpenLinkTypical);
BENCHMARK(BM_OpenLinkScpRemote);
BENCHMARK(BM_CaptureLinkLargest);
BENCHMARK(BM_CaptureLinkEscaped);
BENCHMARK(BM_TooLongLink);
