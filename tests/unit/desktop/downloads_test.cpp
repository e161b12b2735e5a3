#include "src/desktop/downloads.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/fake/fake_host.h"
#include "src/app/host_parts.h"
#include "src/core/shell.h"
#include "src/core/state.h"
#include "src/desktop/windows.h"
#include "tests/unit/temp_folder.h"
#include "tests/unit/unprivileged.h"

namespace kestrova {
namespace {

using host::DownloadEvent;
using host::fake::FakeHost;
using kestrova::testing::TempFolder;
namespace fs = std::filesystem;

constexpr std::string_view FILE_URL = "https://ws.example/api/files/cards/c1/report.pdf";

DownloadEvent requested(std::string_view url, std::optional<std::string> path) {
    return DownloadEvent{DownloadEvent::Kind::Requested, std::string(url), std::move(path), false};
}

DownloadEvent finished(std::string_view url, std::optional<std::string> path, bool success) {
    return DownloadEvent{DownloadEvent::Kind::Finished, std::string(url), std::move(path), success};
}

class Downloads : public ::testing::Test {
protected:
    // The reports sent so far, each as its JSON text, and who they went to.
    std::vector<std::string> reports() const {
        std::vector<std::string> out;
        for (const auto& event : host.emitted()) {
            if (event.event == DOWNLOAD_EVENT) {
                EXPECT_FALSE(event.target) << "a download report goes to every page";
                out.push_back(event.payload);
            }
        }
        return out;
    }

    FakeHost host;
    DownloadDestinations destinations;
    TempFolder folder;
};

TEST_F(Downloads, a_download_into_a_listable_folder_goes_ahead_and_is_reported_when_it_ends) {
    const std::string path = (folder.path() / "report.pdf").string();
    EXPECT_TRUE(on_download_event(host, destinations, requested(FILE_URL, path)));
    EXPECT_TRUE(reports().empty());
    EXPECT_EQ(destinations.pending(std::string(FILE_URL)), 1u);

    // The web view's own final path wins over the one remembered.
    const std::string final_path = (folder.path() / "report (1).pdf").string();
    (void)on_download_event(host, destinations, finished(FILE_URL, final_path, true));
    EXPECT_EQ(reports(), std::vector<std::string>{R"({"name":"report (1).pdf","path":")" + final_path +
                                                  R"(","status":"saved","url":")" + std::string(FILE_URL) + R"("})"});
    EXPECT_TRUE(destinations.empty());
}

TEST_F(Downloads, a_finish_without_a_path_reports_the_requested_destination_or_null) {
    struct Case {
        bool request_first;
        bool success;
        std::string report;
    };
    const std::string path = (folder.path() / "a.txt").string();
    const std::string url = "https://ws.example/a.txt";
    const Case cases[] = {
        {true, true, R"({"name":"a.txt","path":")" + path + R"(","status":"saved","url":")" + url + R"("})"},
        // Failed or cancelled by the user.
        {true, false, R"({"name":"a.txt","path":")" + path + R"(","status":"failed","url":")" + url + R"("})"},
        // Never requested through this handler: nothing to fall back on.
        {false, true, R"({"name":null,"path":null,"status":"saved","url":")" + url + R"("})"},
    };
    for (const auto& c : cases) {
        FakeHost fresh;
        DownloadDestinations map;
        if (c.request_first) {
            ASSERT_TRUE(on_download_event(fresh, map, requested(url, path)));
        }
        (void)on_download_event(fresh, map, finished(url, std::nullopt, c.success));
        std::vector<std::string> sent;
        for (const auto& event : fresh.emitted()) {
            sent.push_back(event.payload);
        }
        EXPECT_EQ(sent, std::vector<std::string>{c.report});
        EXPECT_TRUE(map.empty());
    }
}

TEST_F(Downloads, downloads_of_one_url_are_matched_in_the_order_they_were_asked_for) {
    const std::string first = (folder.path() / "x.csv").string();
    const std::string second = (folder.path() / "x (1).csv").string();
    ASSERT_TRUE(on_download_event(host, destinations, requested(FILE_URL, first)));
    ASSERT_TRUE(on_download_event(host, destinations, requested(FILE_URL, second)));
    EXPECT_EQ(destinations.pending(std::string(FILE_URL)), 2u);

    (void)on_download_event(host, destinations, finished(FILE_URL, std::nullopt, true));
    EXPECT_EQ(destinations.pending(std::string(FILE_URL)), 1u);
    (void)on_download_event(host, destinations, finished(FILE_URL, std::nullopt, true));
    EXPECT_TRUE(destinations.empty());

    const auto sent = reports();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[0].find(R"("path":")" + first + "\""), std::string::npos) << sent[0];
    EXPECT_NE(sent[1].find(R"("path":")" + second + "\""), std::string::npos) << sent[1];
}

TEST_F(Downloads, a_download_into_a_missing_folder_is_cancelled_and_reported_failed) {
    const std::string path = (folder.path() / "gone" / "report.pdf").string();
    EXPECT_FALSE(on_download_event(host, destinations, requested(FILE_URL, path)));
    EXPECT_EQ(reports(), std::vector<std::string>{R"({"name":"report.pdf","path":")" + path +
                                                  R"(","status":"failed","url":")" + std::string(FILE_URL) + R"("})"});
    // Refused downloads leave nothing to match.
    EXPECT_TRUE(destinations.empty());
}

TEST_F(Downloads, a_download_into_a_folder_that_may_not_be_listed_is_cancelled_and_reported_denied) {
    const fs::path locked = folder.path() / "locked";
    fs::create_directory(locked);
    const std::string path = (locked / "report.pdf").string();
    const std::string outcome = kestrova::testing::run_unprivileged(folder.path(), [&] {
        ::chmod(locked.c_str(), 0);
        FakeHost child;
        DownloadDestinations map;
        const bool allowed = on_download_event(child, map, requested(FILE_URL, path));
        const auto sent = child.emitted();
        return std::string(allowed ? "allowed " : "refused ") + (sent.empty() ? "" : sent[0].payload) +
               (map.empty() ? "" : " remembered");
    });
    EXPECT_EQ(outcome, R"(refused {"name":"report.pdf","path":")" + path + R"(","status":"denied","url":")" +
                           std::string(FILE_URL) + R"("})");
}

TEST_F(Downloads, report_texts_stay_valid_json_whatever_the_path_holds) {
    report_download(host, "https://ws.example/f", "saved", std::string("/tmp/bad \xff name\".txt"));
    report_download(host, "https://ws.example/f", "saved", std::string("/"));
    EXPECT_EQ(reports(), (std::vector<std::string>{
                             "{\"name\":\"bad \uFFFD name\\\".txt\",\"path\":\"/tmp/bad \uFFFD name\\\".txt\","
                             "\"status\":\"saved\",\"url\":\"https://ws.example/f\"}",
                             R"({"name":null,"path":"/","status":"saved","url":"https://ws.example/f"})",
                         }));
}

TEST(SiteDownloads, each_site_view_gets_a_handler_with_a_map_of_its_own) {
    Shell shell;
    FakeHost host;
    shell.state.set(std::make_shared<AppState>(nullptr, ShellConfig{}));
    app_state(shell).config.update([](ShellConfig& config) { config.workspace_url = "https://ws.example"; });
    TempFolder folder;
    const std::string path = (folder.path() / "a.txt").string();
    ASSERT_TRUE(show_site_view(main_window_host(host, shell), shell));
    EXPECT_TRUE(host.fire_download(SITE_VIEW, requested("https://ws.example/a.txt", path)));

    // A new site view forgets what the old one was waiting for.
    close_site_view(host, shell);
    ASSERT_TRUE(show_site_view(main_window_host(host, shell), shell));
    (void)host.fire_download(SITE_VIEW, finished("https://ws.example/a.txt", std::nullopt, true));
    std::vector<std::string> sent;
    for (const auto& event : host.emitted()) {
        if (event.event == DOWNLOAD_EVENT) {
            sent.push_back(event.payload);
        }
    }
    EXPECT_EQ(sent, std::vector<std::string>{
                        R"({"name":null,"path":null,"status":"saved","url":"https://ws.example/a.txt"})"});
}

}  // namespace
}  // namespace kestrova
