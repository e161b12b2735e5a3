// One palette search end to end against the local test workspace: the search request, then
// the folders and boards listing that places the hits. Reports the time per search over five
// runs (the median is the figure to follow) and the requests each search made.

#include <benchmark/benchmark.h>

#include "src/palette/search.h"
#include "tests/integration/test_workspace.h"
#include "tests/unit/session_fixture.h"

namespace {

using namespace kestrova;

void BM_PaletteSearch(benchmark::State& state) {
    testing::TestWorkspace workspace;
    testing::SessionHost session;
    session.set_workspace_url(workspace.origin());
    session.store_token(workspace.sign_in());
    workspace.clear();

    std::size_t searches = 0;
    for (auto _ : state) {
        auto results = palette_search(session.host, "launch");
        if (!results) {
            state.SkipWithError(results.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(results);
        ++searches;
    }
    state.counters["requests_per_search"] =
        static_cast<double>(workspace.requests().size()) / static_cast<double>(searches);
}
// Each search waits on the network, so wall time is what the user feels.
BENCHMARK(BM_PaletteSearch)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
