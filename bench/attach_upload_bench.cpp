// Attaching one 50 MiB file to a card against the local test workspace: the upload, the card
// read and the PATCH. Reports the time per attach and how far the process's peak resident
// memory rose above what it held before (the file is streamed, so this stays far below the
// file's size).

#include <benchmark/benchmark.h>

#include "bench/process_memory.h"
#include "src/palette/attach_files.h"
#include "src/palette/stash.h"
#include "tests/integration/test_workspace.h"
#include "tests/unit/session_fixture.h"
#include "tests/unit/temp_folder.h"

#include <algorithm>
#include <fstream>
#include <string>

namespace {

using namespace kestrova;

using kestrova::bench::reset_peak;
using kestrova::bench::status_kib;

void BM_AttachFiftyMebibytes(benchmark::State& state) {
    testing::TestWorkspace workspace;
    testing::SessionHost session;
    session.set_workspace_url(workspace.origin());
    session.store_token(workspace.sign_in());
    testing::TempFolder folder;
    const auto path = folder.path() / "video.mp4";
    {
        std::ofstream out(path, std::ios::binary);
        std::string chunk(1024 * 1024, '\0');
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            chunk[i] = static_cast<char>(i * 31 % 251);
        }
        for (std::uint64_t written = 0; written < UPLOAD_MAX_BYTES; written += chunk.size()) {
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        }
    }
    const WorkspaceAccess access = workspace_access(*session.store, session.shell);

    long peak_growth_kib = 0;
    for (auto _ : state) {
        state.PauseTiming();
        workspace.clear();
        reset_peak();
        const long before = status_kib("VmRSS");
        state.ResumeTiming();
        auto outcome = attach_files_to_card(access, "crdlaunch000001", {path.string()}, std::nullopt);
        if (!outcome || !outcome->at("failed").empty()) {
            state.SkipWithError(outcome ? outcome->dump().c_str() : outcome.error().c_str());
            return;
        }
        peak_growth_kib = std::max(peak_growth_kib, status_kib("VmHWM") - before);
    }
    state.counters["peak_growth_MiB"] = static_cast<double>(peak_growth_kib) / 1024.0;
    state.counters["file_MiB"] = static_cast<double>(UPLOAD_MAX_BYTES) / (1024.0 * 1024.0);
}
// Each attach waits on the network, so wall time is what the user feels.
BENCHMARK(BM_AttachFiftyMebibytes)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
