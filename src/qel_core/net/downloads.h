// The core's download coordinator: the records of the downloads that web
// view elements offered, by their key (the download id and the web view's
// node), the requests sent to the web views for them, and the steps that
// take the platform's offers, ends and replies, the script's decisions and
// the file thread's answers. Each step returns the outputs the core
// carries out in order: element events for the script, answers for
// waiting decisions, web view requests (StartDownload, CancelDownload) and
// commands for the download file thread (net/download_files.h). `tick`,
// once a turn, takes the file thread's answers, cancels offers nobody
// decided within 60 seconds and fails starts the web view did not confirm
// within 30.
//
// A download lives from its offer to its end; its state:
//   0 Offered     the script decides (onDownloadPending was sent)
//   1 Accepted    a destination was chosen; the file thread prepares the
//                 staging area
//   2 Starting    StartDownload was sent; the web view's reply is awaited
//   3 Started     the web view writes into the staged file
//   4 Publishing  finished; the file thread moves the file to its place
//   5 Stopping    CancelDownload was sent; the web view's stop is awaited
//   6 Cleaning    the file thread removes the staging area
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
#include <map>
#include <utility>
#include <variant>
#include <vector>

#include "qel_core/access/capabilities.h"
#include "qel_core/access/fs_check.h"
#include "qel_core/executor/task.h"
#include "qel_core/records/element_event.h"
#include "qel_core/records/node_id.h"
#include "qel_core/records/time.h"
#include "qel_util/json.h"

namespace qel_core::webview::downloads {
class DownloadCleanupRegistry;  // webview/downloads/shutdown.h
}  // namespace qel_core::webview::downloads

namespace qel_core::net {

inline constexpr std::string_view kDownloadsTarget = "qel_core::net";
inline constexpr std::uint8_t kUnknownSource = 255;

enum class DownloadState : std::uint8_t {
  Offered = 0,
  Accepted = 1,
  Starting = 2,
  Started = 3,
  Publishing = 4,
  Stopping = 5,
  Cleaning = 6,
};
inline constexpr std::uint8_t to_byte(DownloadState state) { return static_cast<std::uint8_t>(state); }

inline constexpr std::uint8_t kSourceTransfer = 0;
inline constexpr std::uint8_t kSourceNone = 3;

// Why a download was cancelled (the "cancelled" event's `reason`); none
// recorded reads as "app".
enum class EndReason : std::uint8_t { App = 0, Timeout = 1, Teardown = 2, NoListener = 3, None = 255 };
std::string_view reason_name(EndReason reason);

// How long an offered download waits for the script's decision, and the
// web view for its confirmation of a start or a stop.
inline constexpr std::uint64_t kDecisionSeconds = 60;
inline constexpr std::uint64_t kConfirmSeconds = 30;

// The most characters of a download id its folder name keeps.
inline constexpr std::size_t kFolderNameLength = 64;
inline constexpr std::string_view kDownloadsFolder = "downloads";
inline constexpr std::string_view kFallbackFileName = "download";

inline constexpr std::string_view kAccessDenied = "ERR_ACCESS_DENIED";
inline constexpr std::string_view kDiscardedCode = "ERR_QEL_DOWNLOAD_DISCARDED";
inline constexpr std::string_view kDestinationCode = "ERR_QEL_DOWNLOAD_DESTINATION";
inline constexpr std::string_view kNetworkCode = "ERR_QEL_DOWNLOAD_NETWORK";
inline constexpr std::string_view kStateCode = "ERR_QEL_DOWNLOAD_STATE";
inline constexpr std::string_view kSizeCode = "ERR_QEL_DOWNLOAD_SIZE";
inline constexpr std::string_view kSizeMismatch = "the download wrote {} bytes, not {}";
inline constexpr std::string_view kPlatformDidNotAnswer = "the platform did not answer the download";
inline constexpr std::string_view kStopNotConfirmed = "web view: the platform did not confirm download `{}` stopped";
inline constexpr std::string_view kStopFailed = "web view: download `{}` could not confirm it stopped: {}";
inline constexpr std::string_view kCleaningFailed = "web view download: cleaning download `{}` failed: {}";
inline constexpr std::string_view kCleanupFailedMessage = "{}; the staging cleanup failed: {}";
inline constexpr std::string_view kNotMounted = "the web view is not mounted";
inline constexpr std::string_view kListenerRemoved = "the download listener was removed";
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
// staging areas its web views write into): told when the web view let go
// of a download's area (after the coordinator's shutdown the side removes
// it itself), and once when a download ends here.
class DownloadStaging {
 public:
  virtual ~DownloadStaging() = default;
  virtual void download_released(records::NodeId node, std::string_view id) = 0;
  virtual void download_ended(records::NodeId node, std::string_view id) = 0;
};

// Answers a waiting decision of the script with a text: "" for success,
// else the failure (an error code such as ERR_QEL_DOWNLOAD_STATE, or a
// message). An acceptance is answered once the web view started the
// transfer, a cancellation once the download stopped.
using PendingDecision = std::move_only_function<void(std::string)>;

// A download's staging area: the private directory beside the destination,
// the staged file in it that the web view writes, and whether the
// destination's directory goes too when it is left empty (it was made for
// the download).
struct StagingInfo {
  std::string path;
  std::string file;
  bool remove_parent = false;
  // The destination's grant when the script named it: the area is removed
  // beneath its root.
  std::optional<access::CheckedPath> granted;
  friend bool operator==(const StagingInfo&, const StagingInfo&) = default;
};

struct Download {
  records::NodeId node = 0;
  std::string id;
  std::uint8_t state = 0;
  // The accepting decision, answered when the start is confirmed or the
  // attempt fails; the cancelling one, answered when the download stopped.
  PendingDecision decision;
  PendingDecision cancellation;
  std::string url;
  std::string filename;
  std::optional<std::string> mime_type;
  std::optional<std::uint64_t> bytes;
  std::optional<std::string> method;
  std::uint8_t source = kSourceTransfer;
  // A failure event was made, or nobody listens: no further failure or
  // cancellation event.
  bool settled = false;
  // Offered to an onDownloadPending listener (its removal discards it).
  bool asked = false;
  bool overwrite = false;
  std::optional<records::Instant> deadline;
  // The file's place, once accepted: the path the events show (the
  // script's text until the file thread has opened it, then the place it
  // found beneath the granted root).
  std::optional<std::string> destination;
  // The grant of a destination the script named: every file step acts
  // beneath its root. None for the host's own default place.
  std::optional<access::CheckedPath> granted;
  std::optional<StagingInfo> staging;
  // The failure kept while the staging area is removed (code, message).
  std::optional<std::pair<std::string, std::string>> failure;
  EndReason reason = EndReason::None;
};

class DownloadFiles;    // net/download_files.h
class FileSignalQueue;  // net/download_files.h
class DownloadNotifyHook;

// What the download file thread did for one download (its web view's node
// and the download's id): the staging area it prepared (`path` the staging
// directory, `file` the staged file the web view writes, `remove_parent`
// whether the destination's directory was made for it), the file it
// published (`bytes` its size; with `declared` the file was refused
// because its size differs from the declared one) or the staging area it
// removed; `ok` false with the failure's message.
struct FileSignal {
  static constexpr std::uint8_t kPrepared = 0;
  static constexpr std::uint8_t kPublished = 1;
  static constexpr std::uint8_t kStagingRemoved = 2;
  std::uint8_t step = kPrepared;
  std::uint32_t node = 0;
  std::string id;
  bool ok = true;
  std::string path;
  std::string file;
  bool remove_parent = false;
  // Prepared: where the file will be published, as found on disk, and the
  // destination's grant it was prepared under.
  std::string destination;
  std::optional<access::CheckedPath> granted;
  std::uint64_t bytes = 0;
  std::optional<std::uint64_t> declared;
  std::string message;
};

// The staging area a Prepared answer reports.
inline StagingInfo staging_of(const FileSignal& prepared) {
  return StagingInfo{prepared.path, prepared.file, prepared.remove_parent, prepared.granted};
}

// A request sent to a web view for a download, until it is answered; an
// expired one was acted on at its deadline and is kept for a late answer.
inline constexpr std::uint8_t kStartDownload = 0;
inline constexpr std::uint8_t kCancelDownload = 1;
struct SentRequest {
  records::NodeId node = 0;
  std::string id;
  std::uint8_t operation = kStartDownload;
  records::Instant deadline;
  bool expired = false;
};

struct DownloadTable {
  std::vector<Download> downloads;
  std::shared_ptr<DownloadStaging> staging;
  // The application's data directory; none: downloads have no place.
  std::optional<std::string> data_directory;
  std::map<std::uint64_t, SentRequest> requests;
  std::uint64_t next_request = 1;
  // The file thread, made for the first file command; its answers wait in
  // `signals` until `tick` takes them, and it calls `notify` after each
  // (the engine installs a hook there that wakes its thread).
  std::shared_ptr<DownloadFiles> files;
  std::shared_ptr<FileSignalQueue> signals;
  std::shared_ptr<DownloadNotifyHook> notify;
  // The clean-up registry shared with the UI thread (the same record as
  // `staging` in the engine). The shutdown (webview/downloads/shutdown.h)
  // closes it and the signal queue.
  std::shared_ptr<webview::downloads::DownloadCleanupRegistry> cleanup;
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
  // A start's staged file, which the web view writes.
  std::string staging;
};
inline constexpr std::uint8_t kPrepareStaging = 0;
inline constexpr std::uint8_t kPublishStaged = 1;
inline constexpr std::uint8_t kRemoveStaging = 2;
struct FileCommand {
  std::uint8_t step = kPrepareStaging;
  records::NodeId node = 0;
  std::string id;
  // Prepare and Publish: the file's place and whether an existing file
  // there is replaced; Prepare: whether missing directories are made.
  std::string destination;
  // The destination's grant, when the script named it: the steps act
  // beneath its root and `destination` is only shown.
  std::optional<access::CheckedPath> granted;
  bool overwrite = false;
  bool create_directories = false;
  // Publish and RemoveStaging.
  StagingInfo staging;
  // Publish: the size the offer declared.
  std::optional<std::uint64_t> declared;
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

// The script's answer to onDownloadPending: accept into `destination`
// (replacing a file there with `overwrite`), or cancel without one. The
// waiter is answered now or when the download gets there. `writable`
// answers the grant of the destination when the app may write it (a
// placeholder or a relative path names a place beneath a granted root; the
// file thread opens it beneath that root, so a ".." or a link leading out
// of it fails there), else the refusal; a refused destination answers
// ERR_ACCESS_DENIED and leaves the offer open. Without `writable` the
// destination is taken as an absolute path of the host's.
struct DownloadDecision {
  records::NodeId node = 0;
  std::string id;
  std::optional<std::string> destination;
  bool overwrite = false;
  PendingDecision waiter;
};
using DestinationCheck =
    std::function<std::expected<access::CheckedPath, std::string>(std::string_view destination)>;
DownloadOutputs decide(DownloadTable& table, DownloadDecision decision, const DestinationCheck& writable);

// Stops every download of `node` that is not publishing yet: a waiting
// acceptance hears `message`, the web view is told to cancel and the
// script hears "cancelled" with `reason` once it stopped.
DownloadOutputs discard_node(DownloadTable& table, records::NodeId node, EndReason reason, std::string_view message);

// Once a turn: the file thread's answers queued since the last turn are
// taken in their order (as take_file_answer); then offers undecided at
// their deadline are cancelled (reason "timeout"); a start the web view
// did not confirm in time fails with ETIMEDOUT; a stop not confirmed in
// time answers its cancellation ETIMEDOUT and the download keeps waiting
// for the web view.
DownloadOutputs tick(DownloadTable& table, records::Instant now);

// The earliest instant at which `tick` has work of its own: an offer's
// decision deadline, or a web view request's that has not passed yet;
// none when nothing waits. The engine wakes for it when nothing else
// would run a turn then.
std::optional<records::Instant> next_deadline(const DownloadTable& table);

// Records a web view request under a fresh id (skipping ids still
// waiting), with its deadline 30 seconds from `now`; returns the id.
std::uint64_t register_request(DownloadTable& table, const WebViewRequest& request, records::Instant now);

// The end {"id", "outcome": "finished" (with "bytes") or "failed" (with
// "code", "message")} of node `node`; none when it is malformed.
std::optional<DownloadOutputs> take_end(DownloadTable& table, records::NodeId node, const qel_util::JsonValue& end);

// A web view's reply to request `request`: success, or the failure's text.
// A reply from another node than the request's is refused with that text.
std::expected<DownloadOutputs, std::string> handle_reply(DownloadTable& table, records::NodeId node,
                                                         std::uint64_t request, std::optional<std::string> failure,
                                                         records::Instant now);

// A web view's reply payload {"id": the request id (a whole number), "ok":
// true for success, else "error" (the failure; "the web view did not
// answer" without one)}: the id and the failure, or none without an id.
struct ReplyRead {
  std::uint64_t request = 0;
  std::optional<std::string> failure;
};
std::optional<ReplyRead> read_reply(const qel_util::JsonValue& reply);

// The file thread's answer for a download: its staging area prepared,
// its file published (or refused for its size) or its staging removed.
DownloadOutputs take_file_answer(DownloadTable& table, const FileSignal& answer, records::Instant now);

Download* find_download(DownloadTable& table, records::NodeId node, std::string_view id);

// The folder name of a download id: its first 64 characters, each ASCII
// letter, digit, "-" and "_" kept and every other character "_"; "_" for
// an empty id.
std::string download_folder_name(std::string_view id);
// The file name of an offered name: its last component ("/" and "\"
// separate), with the characters a file name cannot hold ("<>:\"|?*" and
// controls) made "_"; "download" when it is empty, ".", "..", or not UTF-8.
std::string download_file_name(std::string_view filename);
// Where a download with onDownload alone goes: {data}/downloads/{folder of
// the id}/{file name}.
std::string default_destination(std::string_view data_directory, std::string_view id, std::string_view filename);

// A whole non-negative number as a u64 (values above the range saturate);
// none for anything else.
std::optional<std::uint64_t> whole_number(const qel_util::JsonValue& value);

// 0 to 3 for the four keywords, compared exactly; 255 for any other text.
std::uint8_t parse_source_kind(std::string_view text);

}  // namespace qel_core::net
