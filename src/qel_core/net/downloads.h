// The core's download coordinator: the table of the downloads that web
// view elements started, each owned by one element, and the step that ends
// an element's running downloads. The source keyword of a web-view download
// ("transfer", "request", "page" or "none") as the number the download
// handling keeps.
//
// A running download (state 0 to 3) may have a staged file that the UI
// thread's web view still writes; ending the download tells the staging
// side (`DownloadStaging`) so that nothing of it stays behind. Engine
// thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/records/node_id.h"

namespace qel_core::downloads {

inline constexpr std::uint8_t kUnknownSource = 255;

// States below kEnded are running.
inline constexpr std::uint8_t kEnded = 4;

// The staging side of the downloads (the UI thread's bookkeeping of the
// files its web views write): told once when a download ends here.
class DownloadStaging {
 public:
  virtual ~DownloadStaging() = default;
  virtual void download_ended(node_id::NodeId node, std::string_view id) = 0;
};

// Answers a download's pending decision (the script was asked whether to
// take it) with a text.
using PendingDecision = std::move_only_function<void(std::string)>;

struct Download {
  node_id::NodeId node = 0;
  std::string id;
  std::uint8_t state = 0;
  PendingDecision decision;
};

struct DownloadTable {
  std::vector<Download> downloads;
  std::shared_ptr<DownloadStaging> staging;
};

// What the core must do after downloads ended: answer the pending decision
// (when there was one) and tell the element's script the download ended,
// with the reason code and message.
struct DownloadAction {
  node_id::NodeId node = 0;
  std::string id;
  std::uint32_t reason = 0;
  std::string message;
  PendingDecision decision;
};

// Ends every running download of `node` with `reason` and `message`: each
// one's state becomes ended, its staging is told, and its follow-up action
// is returned (in table order). Ended downloads leave the table.
std::vector<DownloadAction> end_element_downloads(DownloadTable& table, node_id::NodeId node, std::uint32_t reason,
                                                  std::string_view message);

// 0 to 3 for the four keywords, compared exactly; 255 for any other text.
std::uint8_t parse_source_kind(std::string_view text);

}  // namespace qel_core::downloads
