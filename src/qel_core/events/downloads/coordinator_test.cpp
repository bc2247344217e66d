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
  fs::create_directories(folder / ".staging");
  const fs::path staged = folder / ".staging" / "a.zip.part";
  std::ofstream(staged) << "x";
  net::Download d{5, "a", net::to_byte(net::DownloadState::Staging), nullptr};
  d.destination = net::DownloadDestination{folder.string(), "a.zip"};
  f.core.downloads.downloads.push_back(std::move(d));

  // The file thread's answer waits in the signal queue until it is read.
  ASSERT_TRUE(signals->push(5, "a", {staged.string(), {}, true}));
  take_file_answer(f.core, executor::DownloadFileAnswer{executor::DownloadFileAnswer::kPrepared, 5, "a", true,
                                                        staged.string(), 0, {}});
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
  EXPECT_EQ(handed->path, staged.string());
  EXPECT_EQ(handed->destination, folder.string());
  EXPECT_TRUE(handed->remove_parent);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace qel_core::events::downloads
