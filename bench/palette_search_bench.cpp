// One palette search end to end against the local test workspace: the search request, then
// the folders and boards listing that places the hits. Reports the time per search over five
// runs (the median is the figure to follow) and the requests each search made.

#include <benchmark/benchmark.h>

#include "bench/process_memory.h"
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
        auto results = palette_search(*session.store, session.shell, "launch");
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
BENCHMARK(BM_PaletteSearch)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

// ---- one board listing at the largest reply ----------------------------------------------------

#include "src/palette/boards.h"
#include "tests/integration/loopback_server.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

namespace {

using namespace kestrova;

using kestrova::bench::reset_peak;
using kestrova::bench::status_kib;

// Boards as the workspace sends them, as many as fit in one reply at the size limit.
std::string board_listing() {
    std::string body = R"({"page":1,"perPage":500,"totalPages":1,"items":[)";
    char record[160];
    for (int n = 0;; ++n) {
        const int length =
            std::snprintf(record, sizeof record,
                          R"(%s{"icon":"rocket","id":"brd%012d","name":"Quarterly planning %06d","parent":"fld%012d"})",
                          n == 0 ? "" : ",", n, n, n % 300);
        if (body.size() + static_cast<std::size_t>(length) + 2 > kestrova::http::MAX_RESPONSE_BODY) {
            break;
        }
        body.append(record, static_cast<std::size_t>(length));
    }
    return body + "]}";
}

std::string folder_listing() {
    std::string body = R"({"page":1,"perPage":300,"totalPages":1,"items":[)";
    char record[96];
    for (int n = 0; n < 300; ++n) {
        // Folder n sits in folder n - 1, ten deep at most.
        const int parent = n % 10 == 0 ? -1 : n - 1;
        std::snprintf(
            record, sizeof record, R"(%s{"id":"fld%012d","name":"Folder %d","parent":"%s"})", n == 0 ? "" : ",", n, n,
            parent < 0
                ? ""
                : ("fld" + std::string(12 - std::to_string(parent).size(), '0') + std::to_string(parent)).c_str());
        body += record;
    }
    return body + "]}";
}

// The server runs in a process of its own, so that its copy of the reply does not count.
struct ServerProcess {
    ServerProcess() {
        int ports[2];
        if (::pipe(ports) != 0) {
            return;
        }
        pid = ::fork();
        if (pid == 0) {
            ::close(ports[0]);
            const std::string boards = board_listing();
            const std::string folders = folder_listing();
            kestrova::testing::LoopbackServer server([&](const std::string& request) {
                return kestrova::testing::reply(200, "OK",
                                                request.find("/folders/") != std::string::npos ? folders : boards);
            });
            const std::string origin = server.origin();
            (void)!::write(ports[1], origin.data(), origin.size());
            ::close(ports[1]);
            for (;;) {
                ::pause();
            }
        }
        ::close(ports[1]);
        char buffer[64] = {};
        const auto got = ::read(ports[0], buffer, sizeof buffer - 1);
        ::close(ports[0]);
        origin = got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
    }
    ~ServerProcess() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    pid_t pid = -1;
    std::string origin;
};

void BM_BoardListingAtTheReplyLimit(benchmark::State& state) {
    ServerProcess server;
    if (server.origin.empty()) {
        state.SkipWithError("the listing server did not start");
        return;
    }
    testing::SessionHost session;
    session.set_workspace_url(server.origin);
    session.store_token("token");
    const double reply_bytes = static_cast<double>(board_listing().size());

    long peak_growth_kib = 0;
    std::size_t boards = 0;
    for (auto _ : state) {
        state.PauseTiming();
        reset_peak();
        const long before = status_kib("VmRSS");
        state.ResumeTiming();
        auto listing = palette_boards(*session.store, session.shell);
        if (!listing) {
            state.SkipWithError(listing.error().c_str());
            return;
        }
        peak_growth_kib = std::max(peak_growth_kib, status_kib("VmHWM") - before);
        boards = std::count(listing->text.begin(), listing->text.end(), '{');
        benchmark::DoNotOptimize(listing);
    }
    state.counters["reply_MiB"] = reply_bytes / (1024.0 * 1024.0);
    state.counters["boards"] = static_cast<double>(boards);
    state.counters["peak_growth_MiB"] = static_cast<double>(peak_growth_kib) / 1024.0;
    state.counters["peak_growth_per_reply_byte"] = static_cast<double>(peak_growth_kib) * 1024.0 / reply_bytes;
}
// The reply crosses loopback, so wall time is what the user feels.
BENCHMARK(BM_BoardListingAtTheReplyLimit)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// For comparison in the same run: the same reply parsed into a whole tree and the items built
// as a tree, as a reader that takes a few fields from a parsed document does.
void BM_BoardListingAsTree(benchmark::State& state) {
    ServerProcess server;
    if (server.origin.empty()) {
        state.SkipWithError("the listing server did not start");
        return;
    }
    const auto client = http::Client::create().value();
    const double reply_bytes = static_cast<double>(board_listing().size());
    long peak_growth_kib = 0;
    for (auto _ : state) {
        state.PauseTiming();
        reset_peak();
        const long before = status_kib("VmRSS");
        state.ResumeTiming();
        {
            const FolderMap folders =
                folder_map(client->send({"GET", server.origin + "/api/collections/folders/records", {}, {}, {}})
                               ->json()
                               ->at("items"));
            const auto reply =
                client->send({"GET", server.origin + "/api/collections/boards/records", {}, {}, {}})->json();
            nlohmann::json items = nlohmann::json::array();
            for (const auto& record : reply->at("items")) {
                if (auto item = board_item(record, folders)) {
                    items.push_back(std::move(*item));
                }
            }
            auto text = json::write(items);
            benchmark::DoNotOptimize(text);
            peak_growth_kib = std::max(peak_growth_kib, status_kib("VmHWM") - before);
        }
    }
    state.counters["reply_MiB"] = reply_bytes / (1024.0 * 1024.0);
    state.counters["peak_growth_MiB"] = static_cast<double>(peak_growth_kib) / 1024.0;
    state.counters["peak_growth_per_reply_byte"] = static_cast<double>(peak_growth_kib) * 1024.0 / reply_bytes;
}
BENCHMARK(BM_BoardListingAsTree)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
