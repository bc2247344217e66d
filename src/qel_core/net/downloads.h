// The core's download coordinator: the records of the downloads that web
// view elements offered, by their key (the download id and the web view's
// node), the requests sent to the web views for them, and the steps that
// take the platform's offers, ends and replies and the file thread's
// answers. Each step returns the outputs the core carries out in order:
// element events for the script, answers for waiting requests, web view
// requests (StartDownload, CancelDownload) and commands for the download
// file thread (net/download_files.h).
//
// A download lives from its offer to its end; its state:
//   0 Offered     the script decides (onDownloadPending was sent)
//   1 Staging     taken; the file thread prepares its staging area
//   2 Starting    StartDownload was sent; the web view's reply is awaited
//   3 Receiving   the web view writes into the staging area
//   4 Publishing  finished; the file thread moves the file to its place
//   5 Cancelling  CancelDownload was sent; the web view's answer is awaited
//   6 Discarding  failed; the file thread removes the staged file
// A download that ends leaves the table, so a later offer under the same
// key is a new download. The source keyword of an offer ("transfer",
// "request", "page" or "none") is kept as its number. Engine thread only.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "qel_core/access/capabilities.h"
#include "qel_core/records/element_event.h"
#include "qel_core/records/node_id.h"
#include "qel_core/records/time.h"
#include "qel_util/json.h"

namespace qel_core::webview::downloads {
class DownloadCleanupRegistry;  // webview/downloads/shutdown.h
class DownloadSignals;
}  // namespace qel_core::webview::downloads

namespace qel_core::net {

inline constexpr std::string_view kDownloadsTarget = "qel_core::net";
inline constexpr std::uint8_t kUnknownSource = 255;

enum class DownloadState : std::uint8_t {
  Offered = 0,
  Staging = 1,
  Starting = 2,
  Receiving = 3,
  Publishing = 4,
  Cancelling = 5,
  Discarding = 6,
};
inline constexpr std::uint8_t to_byte(DownloadState state) { return static_cast<std::uint8_t>(state); }

// From Publishing up a download no longer transfers anything: it is on its
// way out.
inline constexpr std::uint8_t kEnded = 4;

inline constexpr std::uint8_t kSourceTransfer = 0;
inline constexpr std::uint8_t kSourceNone = 3;

// How long an offered download waits for the script's decision.
inline constexpr std::uint64_t kDecisionSeconds = 60;

// The most characters of a download id its folder name keeps.
inline constexpr std::size_t kFolderNameLength = 64;
inline constexpr std::string_view kDownloadsFolder = "downloads";
inline constexpr std::string_view kFallbackFileName = "download";

inline constexpr std::string_view kAccessDenied = "ERR_ACCESS_DENIED";
inline constexpr std::string_view kDiscardedCode = "ERR_QEL_DOWNLOAD_DISCARDED";
inline constexpr std::string_view kDestinationCode = "ERR_QEL_DOWNLOAD_DESTINATION";
inline constexpr std::string_view kNetworkCode = "ERR_QEL_DOWNLOAD_NETWORK";
inline constexpr std::string_view kPlatformCannotOwn = "the platform cannot own this download";
inline constexpr std::string_view kNoDataDirectory = "the app has no data directory for downloads";
inline constexpr std::string_view kNoStagedFile = "the download finished without a staged file";
inline constexpr std::string_view kWebViewDidNotAnswer = "the web view did not answer";
inline constexpr std::string_view kMalformedOffer = "web view: dropped a malformed download offer: {}";
inline constexpr std::string_view kDuplicateOffer = "web view: a duplicate offer for download `{}` was dropped";
inline constexpr std::string_view kMalformedEnd = "web view: dropped a malformed download end: {}";
inline constexpr std::string_view kReplyWithoutId = "web view: dropped a reply without a request's id: {}";
inline constexpr std::string_view kReplyToUnknown = "web view: dropped a reply to unknown request {}: {}";
inline constexpr std::string_view kReplyFromOtherNode = "web view: a download reply came from node {}, not {}";

// The staging side of the downloads (the UI thread's bookkeeping of the
// files its web views write): told once when a download ends here.
class DownloadStaging {
 public:
  virtual ~DownloadStaging() = default;
  virtual void download_ended(records::NodeId node, std::string_view id) = 0;
};

// Answers a waiting request of the script with a text: an acceptance with
// "" once the download started (else the failure's code), a cancellation
// with "" once it ended.
using PendingDecision = std::move_only_function<void(std::string)>;

// Where a download's file goes: a folder under the data directory's
// `downloads` folder and the file's name.
struct DownloadDestination {
  std::string directory;
  std::string file_name;
  friend bool operator==(const DownloadDestination&, const DownloadDestination&) = default;
};

struct Download {
  records::NodeId node = 0;
  std::string id;
  std::uint8_t state = 0;
  // The acceptance of the script's request, while the start is not
  // confirmed.
  PendingDecision decision;
  PendingDecision cancellation;
  std::string url;
  std::string filename;
  std::optional<std::string> mime_type;
  std::optional<std::uint64_t> bytes;
  std::optional<std::string> method;
  std::uint8_t source = kSourceTransfer;
  // A failure event was made, or nobody listens: no further failure event.
  bool settled = false;
  std::optional<records::Instant> deadline;
  std::optional<DownloadDestination> destination;
  // The file the file thread staged for the web view to write.
  std::optional<std::string> staged;
  // The failure kept while the staged file is discarded (code, message).
  std::optional<std::pair<std::string, std::string>> failure;
  // The reason of a cancellation ("app", "timeout", "teardown" or
  // "noListener").
  std::optional<std::string> reason;
};

class DownloadFiles;  // net/download_files.h

// A request sent to a web view for a download.
inline constexpr std::uint8_t kStartDownload = 0;
inline constexpr std::uint8_t kCancelDownload = 1;
struct SentRequest {
  records::NodeId node = 0;
  std::string id;
  std::uint8_t operation = kStartDownload;
};

struct DownloadTable {
  std::vector<Download> downloads;
  std::shared_ptr<DownloadStaging> staging;
  // The application's data directory; none: downloads have no place.
  std::optional<std::string> data_directory;
  std::unordered_map<std::uint64_t, SentRequest> requests;
  std::uint64_t next_request = 1;
  // The file thread, made for the first file command.
  std::shared_ptr<DownloadFiles> files;
  // The clean-up registry shared with the UI thread (the same record as
  // `staging` in the engine), and the file thread's prepared areas not read
  // yet (made with the file thread). The shutdown
  // (webview/downloads/shutdown.h) closes both.
  std::shared_ptr<webview::downloads::DownloadCleanupRegistry> cleanup;
  std::shared_ptr<webview::downloads::DownloadSignals> signals;
};

// The outputs of a step, carried out in order.
struct DownloadAnswer {
  PendingDecision slot;
  std::string value;
};
struct WebViewRequest {
  records::NodeId node = 0;
  std::string id;
  std::uint8_t operation = kStartDownload;
  // A start's staging file, which the web view writes.
  std::string staging;
};
inline constexpr std::uint8_t kPrepareStaging = 0;
inline constexpr std::uint8_t kPublishStaged = 1;
inline constexpr std::uint8_t kDiscardStaged = 2;
struct FileCommand {
  std::uint8_t step = kPrepareStaging;
  records::NodeId node = 0;
  std::string id;
  DownloadDestination destination;
  std::string staged;
  std::uint64_t bytes = 0;
};
using DownloadOutput = std::variant<records::ElementEvent, DownloadAnswer, WebViewRequest, FileCommand>;
using DownloadOutputs = std::vector<DownloadOutput>;

// Who hears of a web view's downloads: Ask when it has an onDownloadPending
// handler, else Accept when it has an onDownload handler, else nobody.
enum class DownloadPolicy : std::uint8_t { Ask, Accept, NoListener };

struct OfferContext {
  const access::GrantScope* grants = nullptr;  // null: everything is granted
  DownloadPolicy policy = DownloadPolicy::NoListener;
  records::Instant now;
};

// What an offer came to: taken (with its outputs), dropped as malformed
// or as a duplicate. A refused URL also gives the refusal text, which the
// core logs once.
struct OfferOutcome {
  enum class Kind : std::uint8_t { Taken, Malformed, Duplicate } kind = Kind::Taken;
  std::optional<std::string> refusal;
  DownloadOutputs outputs;
};

// The offer {"id", "url", "filename" texts; "mime_type", "method" texts,
// "bytes" a whole number, "source" a keyword, all optional} of node `node`.
OfferOutcome take_offer(DownloadTable& table, const OfferContext& context, records::NodeId node,
                        const qel_util::JsonValue& offer);

// The end {"id", "outcome": "finished" (with "bytes") or "failed" (with
// "code", "message")} of node `node`; none when it is malformed.
std::optional<DownloadOutputs> take_end(DownloadTable& table, records::NodeId node, const qel_util::JsonValue& end);

// A web view's reply to request `request`: success, or the failure's text.
// A reply from another node than the request's is refused with that text.
std::expected<DownloadOutputs, std::string> handle_reply(DownloadTable& table, records::NodeId node,
                                                         std::uint64_t request, std::optional<std::string> failure);

// The file thread's answer for the download (node, id): prepared (`path`
// the staged file), published (`path` the file's place) or discarded.
DownloadOutputs take_file_answer(DownloadTable& table, std::uint8_t step, records::NodeId node, std::string_view id,
                                 bool ok, std::string path, std::uint64_t bytes, std::string message);

// The next request id for a web view request: skips ids still waiting.
std::uint64_t take_request_id(DownloadTable& table);

Download* find_download(DownloadTable& table, records::NodeId node, std::string_view id);

// The folder name of a download id: its first 64 characters, each ASCII
// letter, digit, "-" and "_" kept and every other character "_"; "_" for
// an empty id.
std::string download_folder_name(std::string_view id);
// The file name of an offered name: its last component ("/" and "\"
// separate), with the characters a file name cannot hold ("<>:\"|?*" and
// controls) made "_"; "download" when it is empty, ".", "..", or not UTF-8.
std::string download_file_name(std::string_view filename);

// A whole non-negative number as a u64 (values above the range saturate);
// none for anything else.
std::optional<std::uint64_t> whole_number(const qel_util::JsonValue& value);

// --- Ending a web view's downloads -------------------------------------------

// What the core must do after downloads ended: answer the pending decision
// (when there was one) and tell the element's script the download ended,
// with the reason code and message.
struct DownloadAction {
  records::NodeId node = 0;
  std::string id;
  std::uint32_t reason = 0;
  std::string message;
  PendingDecision decision;
};

// Ends every running download of `node` with `reason` and `message`: each
// one's state becomes ended, its staging is told, and its follow-up action
// is returned (in table order). Ended downloads leave the table.
std::vector<DownloadAction> end_element_downloads(DownloadTable& table, records::NodeId node, std::uint32_t reason,
                                                  std::string_view message);

// 0 to 3 for the four keywords, compared exactly; 255 for any other text.
std::uint8_t parse_source_kind(std::string_view text);

}  // namespace qel_core::net
