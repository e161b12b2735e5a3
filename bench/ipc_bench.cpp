// One IPC round trip in the real host: a page's invoke until its promise resolves, with a
// handler that answers at once. Needs a display (run under xvfb-run -a without one).

#include <benchmark/benchmark.h>

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/gtk/gtk_host.h"

namespace {

using namespace kestrova;

constexpr const char* PAGE = R"(<!doctype html><html><head><title>bench</title><script>
const ipc = window.__KESTROVA_IPC__;
const say = (value) => ipc.invoke('report_history', {language: JSON.stringify(value)});
window.runBatch = async (n) => {
  for (let i = 0; i < n; i++) {
    await ipc.invoke('get_shell_config');
  }
  await say('done');
};
say('ready');
</script></head><body></body></html>)";

// The page's last report and when each call arrived, filled in by the command handler. The
// page calls again as soon as its promise resolves, so the gap between two arrivals is one
// whole round trip: page to host, the answer back, the promise settling, the next call out.
// (The page's own clock is too coarse for this.)
struct Bench {
    std::unique_ptr<host::Host> host;
    std::optional<nlohmann::json> report;
    std::vector<std::chrono::steady_clock::time_point> arrivals;

    void wait_for_report() {
        while (!report) {
            g_main_context_iteration(nullptr, TRUE);
        }
    }
};

void BM_IpcRoundTrip(benchmark::State& state) {
    Bench bench;
    host::HostConfig config;
    config.ephemeral_storage = true;
    config.assets = [](std::string_view) { return std::optional<host::LocalAsset>({"text/html", PAGE}); };
    auto created = host::gtk::create_host(std::move(config));
    if (!created) {
        state.SkipWithError(created.error().c_str());
        return;
    }
    bench.host = std::move(created).value();
    bench.host->set_invoke_handler([&bench](host::InvokeRequest request, host::Responder responder) {
        if (request.command == "get_shell_config") {
            bench.arrivals.push_back(std::chrono::steady_clock::now());
        } else if (request.command == "report_history") {
            bench.report = nlohmann::json::parse(request.args["language"].get<std::string>());
        }
        responder.resolve("null");
        return true;
    });
    host::WindowOptions window;
    window.inner_size = {400, 300};
    host::ViewOptions view;
    view.window = "main";
    view.url = host::ViewUrl::local("index.html");
    if (!bench.host->create_window("main", window) || !bench.host->create_view("shell", view)) {
        state.SkipWithError("could not create the window");
        return;
    }
    bench.wait_for_report();

    const int batch = static_cast<int>(state.range(0));
    std::vector<double> round_trips;
    for (auto _ : state) {
        bench.report.reset();
        bench.arrivals.clear();
        (void)bench.host->evaluate_script("shell", "runBatch(" + std::to_string(batch) + ")");
        bench.wait_for_report();
        std::vector<double> gaps;
        for (std::size_t i = 1; i < bench.arrivals.size(); ++i) {
            gaps.push_back(std::chrono::duration<double>(bench.arrivals[i] - bench.arrivals[i - 1]).count());
        }
        double total = 0;
        for (double gap : gaps) {
            total += gap;
        }
        state.SetIterationTime(gaps.empty() ? 0 : total / static_cast<double>(gaps.size()));
        round_trips.insert(round_trips.end(), gaps.begin(), gaps.end());
    }
    if (!round_trips.empty()) {
        std::nth_element(round_trips.begin(), round_trips.begin() + round_trips.size() / 2, round_trips.end());
        state.counters["median_us"] = round_trips[round_trips.size() / 2] * 1e6;
    }
}

BENCHMARK(BM_IpcRoundTrip)->Arg(200)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

}  // namespace
