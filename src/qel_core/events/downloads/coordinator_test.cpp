#include "qel_core/events/downloads/coordinator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/net/download_files.h"
#include "qel_core/webview/downloads/shutdown.h"

namespace qel_core::events::downloads {
namespace {

namespace fs = std::filesystem;

TEST(DownloadCoordinatorCleanup, TheRegistryLearnsStagedFilesAndStopRequests) {
  frame::testing::CoreFixture f;
  auto registry = std::make_shared<webview::downloads::DownloadCleanupRegistry>();
  auto signals = std::make_shared<net::FileSignalQueue>();
  f.core.downloads.cleanup = registry;
  f.core.downloads.signals = signals;
  f.create(5);
  f.insert(records::kRootNode, 5);

  const fs::path folder = fs::temp_directory_path() / ("qel-coordinator-cleanup-" + std::to_string(::getpid()));
  const fs::path area = folder / ".qel-download-a";
  fs::create_directories(area);
  const fs::path staged = area / "a.zip";
  std::ofstream(staged) << "x";
  net::Download d{5, "a", net::to_byte(net::DownloadState::Accepted), nullptr};
  d.destination = (folder / "a.zip").string();
  f.core.downloads.downloads.push_back(std::move(d));

  // The file thread's answer waits in the signal queue until the turn's
  // tick takes it.
  net::FileSignal prepared{net::FileSignal::kPrepared, 5, "a"};
  prepared.path = area.string();
  prepared.file = staged.string();
  prepared.remove_parent = true;
  ASSERT_TRUE(signals->push(prepared));
  tick_downloads(f.core);
  EXPECT_TRUE(signals->empty());
  EXPECT_EQ(f.core.downloads.downloads[0].state, net::to_byte(net::DownloadState::Starting));
  EXPECT_TRUE(registry->holds(5, "a")) << "handed to the web view with StartDownload";

  net::DownloadOutputs stop;
  stop.emplace_back(net::WebViewRequest{5, "a", net::kCancelDownload, {}});
  apply_download_outputs(f.core, std::move(stop));
  ASSERT_FALSE(f.core.downloads.requests.empty());
  std::uint64_t cancel = 0;
  for (const auto& [id, request] : f.core.downloads.requests) {
    if (request.operation == net::kCancelDownload) cancel = id;
  }
  EXPECT_TRUE(registry->tracks_request(cancel));

  // At the end the web view still holds the file: neither the drain nor the
  // engine side removes it; its answered stop request then hands it over.
  webview::downloads::shutdown(f.core.downloads);
  EXPECT_TRUE(fs::exists(staged));
  std::optional<webview::downloads::StagingInfo> handed = registry->release_by_request(5, cancel);
  ASSERT_TRUE(handed.has_value());
  EXPECT_EQ(handed->path, area.string());
  EXPECT_EQ(handed->file, staged.string());
  EXPECT_TRUE(handed->remove_parent);
  fs::remove_all(folder);
}

// What the script's promise rejects with for each failure text: a code
// becomes the error's `code` too; a message (the file thread's, the
// platform's) stays a message only.
TEST(DownloadDecisionError, ACodeIsTheErrorsCodeAndARefusalNamesTheGrant) {
  using Fields = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string_view failure;
    Fields fields;
  };
  const Case cases[] = {
      {"ERR_QEL_DOWNLOAD_STATE", {{"code", "ERR_QEL_DOWNLOAD_STATE"}}},
      {"ETIMEDOUT", {{"code", "ETIMEDOUT"}}},
      {"ERR_ACCESS_DENIED", {{"code", "ERR_ACCESS_DENIED"}, {"permission", "fs"}, {"resource", "/far/a.zip"}}},
      {"`/out/a.zip` exists; pass overwrite to replace it", {}},
      {"the web view did not answer", {}},
      {"E", {{"code", "E"}}},
      {"Err_x", {}},
  };
  for (const Case& c : cases) {
    const records::CallError error = decision_error(c.failure, "/far/a.zip");
    EXPECT_EQ(error.message, c.failure);
    EXPECT_EQ(error.fields, c.fields) << c.failure;
  }
}

}  // namespace
}  // namespace qel_core::events::downloads
