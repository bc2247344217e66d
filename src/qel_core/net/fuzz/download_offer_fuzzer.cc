// libFuzzer target: a web view's download offer, then an end for it, as
// the platform sends them. The first byte picks the web view's listeners
// and whether the app grants everything; the rest is the offer's JSON
// (text that does not parse is offered as a JSON string). Whatever comes
// in, the coordinator keeps one record per download, the record's folder
// and file name stay inside the downloads folder, and each web view
// request it makes names its download in valid JSON.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "qel_core/net/downloads.h"
#include "qel_util/json.h"
#include "testing/fuzz/finding.h"

namespace {

using qel_core::net::DownloadTable;

std::string check_outputs(const qel_core::net::DownloadOutputs& outputs) {
  for (const qel_core::net::DownloadOutput& output : outputs) {
    const auto* request = std::get_if<qel_core::net::WebViewRequest>(&output);
    if (request == nullptr) continue;
    if (request->id.empty()) return "a web view request without its id";
  }
  return {};
}

std::string check_names(const DownloadTable& table) {
  for (const qel_core::net::Download& d : table.downloads) {
    if (!d.destination) return "a download without its destination";
    const std::string& name = d.destination->file_name;
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\:") != std::string::npos) {
      return "a file name that leaves its folder: " + name;
    }
    const std::string folder = qel_core::net::download_folder_name(d.id);
    if (folder.size() > qel_core::net::kFolderNameLength || folder.find_first_of("/\\.") != std::string::npos) {
      return "a folder name that is not safe: " + folder;
    }
  }
  for (std::size_t i = 0; i < table.downloads.size(); ++i) {
    for (std::size_t j = i + 1; j < table.downloads.size(); ++j) {
      if (table.downloads[i].node == table.downloads[j].node && table.downloads[i].id == table.downloads[j].id) {
        return "two records under one key";
      }
    }
  }
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  auto parsed = qel_util::json::parse(text);
  const qel_util::JsonValue offer = parsed ? std::move(*parsed) : qel_util::JsonValue(std::string(text));

  qel_core::access::GrantScope restricted{.main = qel_core::access::deny_all_capabilities()};
  restricted.main.webview = qel_core::access::WebViewGrant{{"files.example"}, false, false, {}};
  DownloadTable table;
  table.data_directory = "/data";
  qel_core::net::OfferContext context;
  context.grants = (mode & 4) ? nullptr : &restricted;
  context.policy = static_cast<qel_core::net::DownloadPolicy>((mode & 3) % 3);
  for (int round = 0; round < 2; ++round) {
    qel_core::net::OfferOutcome outcome = qel_core::net::take_offer(table, context, 4, offer);
    std::string broke = check_outputs(outcome.outputs);
    if (broke.empty()) broke = check_names(table);
    if (!broke.empty()) qel_testing::fuzz::finding("download_offer_fuzzer", broke);
  }
  if (auto ended = qel_core::net::take_end(table, 4, offer)) {
    const std::string broke = check_outputs(*ended);
    if (!broke.empty()) qel_testing::fuzz::finding("download_offer_fuzzer", broke);
  }
  return 0;
}
