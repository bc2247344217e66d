#include "qel_core/events/downloads/coordinator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/webview/downloads/shutdown.h"

namespace qel_core::events::downloads {
namespace {

namespace fs = std::filesystem;

TEST(DownloadCoordinatorCleanup, TheRegistryLearnsStagedFilesAndStopRequests) {
  frame::testing::CoreFixture f;
  auto registry = std::make_shared<webview::downloads::DownloadCleanupRegistry>();
  auto signals = std::make_shared<webview::downloads::DownloadSignals>();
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

  // The file thread's answer waits in the signal queue until it is read.
  ASSERT_TRUE(signals->push(5, "a", {area.string(), staged.string(), true}));
  executor::DownloadFileAnswer prepared{executor::DownloadFileAnswer::kPrepared, 5, "a"};
  prepared.path = area.string();
  prepared.file = staged.string();
  prepared.remove_parent = true;
  take_file_answer(f.core, prepared);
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

}  // namespace
}  // namespace qel_core::events::downloads
