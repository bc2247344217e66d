#include "qel_core/net/downloads.h"

#include <array>
#include <utility>

namespace qel_core::downloads {

namespace {
constexpr std::array<std::string_view, 4> kSourceKinds = {"transfer", "request", "page", "none"};
}  // namespace

std::uint8_t parse_source_kind(std::string_view text) {
  for (std::size_t i = 0; i < kSourceKinds.size(); ++i) {
    if (kSourceKinds[i] == text) return static_cast<std::uint8_t>(i);
  }
  return kUnknownSource;
}

std::vector<DownloadAction> end_element_downloads(DownloadTable& table, node_id::NodeId node, std::uint32_t reason,
                                                  std::string_view message) {
  std::vector<DownloadAction> actions;
  for (Download& download : table.downloads) {
    if (download.node != node || download.state >= kEnded) continue;
    download.state = kEnded;
    if (table.staging) table.staging->download_ended(node, download.id);
    actions.push_back({node, download.id, reason, std::string(message), std::move(download.decision)});
  }
  // The table keeps only what still runs or belongs to other elements.
  std::erase_if(table.downloads, [&](const Download& d) { return d.node == node && d.state >= kEnded; });
  return actions;
}

}  // namespace qel_core::downloads
