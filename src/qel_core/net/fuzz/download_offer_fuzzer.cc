// libFuzzer target: a web view's download offer, then an end for it, as
// the platform sends them. The first byte picks the web view's listeners
// and whether the app grants everything; the rest is the offer's JSON
// (text that does not parse is offered as a JSON string). Whatever comes
// in, the coordinator keeps one record per download, an accepted
// record's destination stays inside the downloads folder, and each web
// view request it makes, also for the replies and the time-outs that
// follow, names its download.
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
    if (!d.destination) continue;  // not accepted
    // {data}/downloads/{folder}/{name}: exactly two components below it.
    const std::string_view prefix = "/data/downloads/";
    const std::string& path = *d.destination;
    if (!path.starts_with(prefix)) return "a destination outside the downloads folder: " + path;
    const std::string_view rest = std::string_view(path).substr(prefix.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return "a destination without its folder: " + path;
    const std::string_view folder = rest.substr(0, slash);
    const std::string_view name = rest.substr(slash + 1);
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\:") != std::string_view::npos) {
      return "a file name that leaves its folder: " + std::string(name);
    }
    if (folder.size() > qel_core::net::kFolderNameLength || folder.find_first_of("/\\.") != std::string_view::npos) {
      return "a folder name that is not safe: " + std::string(folder);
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
    for (const qel_core::net::DownloadOutput& output : outcome.outputs) {
      if (const auto* request = std::get_if<qel_core::net::WebViewRequest>(&output)) {
        (void)qel_core::net::register_request(table, *request, {0, 0});
      }
    }
    std::string broke = check_outputs(outcome.outputs);
    if (broke.empty()) broke = check_names(table);
    if (!broke.empty()) qel_testing::fuzz::finding("download_offer_fuzzer", broke);
  }
  if (auto ended = qel_core::net::take_end(table, 4, offer)) {
    const std::string broke = check_outputs(*ended);
    if (!broke.empty()) qel_testing::fuzz::finding("download_offer_fuzzer", broke);
  }
  // The same bytes as a web view's reply to a request sent so far, and
  // a turn far past every deadline: nothing is left waiting twice.
  const qel_core::records::Instant late{1'000'000, 0};
  if (std::optional<qel_core::net::ReplyRead> reply = qel_core::net::read_reply(offer)) {
    if (auto replied = qel_core::net::handle_reply(table, 4, reply->request, reply->failure, late)) {
      const std::string broke = check_outputs(*replied);
      if (!broke.empty()) qel_testing::fuzz::finding("download_offer_fuzzer", broke);
    }
  }
  const std::string broke = check_outputs(qel_core::net::tick(table, late));
  if (!broke.empty()) qel_testing::fuzz::finding("download_offer_fuzzer", broke);
  return 0;
}
