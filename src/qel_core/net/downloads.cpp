/*
 * Runs web view downloads as a state machine over DownloadTable and performs no file, script or
 * web view work itself. A step looks up the record by node and id, checks its state, changes it
 * and appends outputs for the caller to carry out in order. The usual path is take_offer, decide,
 * a Prepared answer, the start's reply in handle_reply, take_end, then a Published answer. Stops
 * leave that path through stop and finish_stop, failures with a staging area through clean. The
 * caller must pass each emitted web view request to register_request, or its reply and timeout go
 * unnoticed.
 */
#include "qel_core/net/downloads.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "qel_core/access/web_grants.h"
#include "qel_core/net/connect.h"
#include "qel_core/net/download_files.h"
#include "qel_core/records/event_kind.h"
#include "qel_util/log.h"
#include "qel_util/utf.h"

namespace qel_core::net {

namespace {

namespace json = qel_util::json;
using qel_util::JsonValue;
using records::EventKind;

// The position is the number stored in Download::source, so the order must agree with
// kSourceTransfer (0) and kSourceNone (3).
constexpr std::array<std::string_view, 4> kSourceKinds = {"transfer", "request", "page", "none"};

// The pointer refers into `object` and is valid only as long as that value is. Null covers both an
// absent key and a value that as_string does not give as text.
const std::string* text_of(const JsonValue& object, std::string_view key) {
  const JsonValue* value = object.get(key);
  return value ? value->as_string() : nullptr;
}

std::optional<std::string> optional_text(const JsonValue& object, std::string_view key) {
  const std::string* text = text_of(object, key);
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

// The scheme is compared without regard to ASCII case: "BLOB:x" passes, while "blobs:x" has its
// colon at 5 and fails. A colon at 4 also proves that the four bytes read below exist.
bool is_blob_url(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon != 4) return false;
  constexpr std::string_view kBlob = "blob";
  for (std::size_t i = 0; i < 4; ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kBlob[i]) return false;
  }
  return true;
}

// The grant check of an offer's URL: none when it passes, else the refusal.
std::optional<std::string> refusal_of(const access::GrantScope* grants, std::string_view url) {
  // A blob URL names data the page itself holds, not a host to fetch from, so the host grant is
  // not asked.
  if (grants == nullptr || access::is_unrestricted(*grants) || is_blob_url(url)) return std::nullopt;
  if (access::webview_page_granted(*grants, url)) return std::nullopt;
  return access::webview_host_denied_message("the download", url);
}

using Iterator = std::vector<Download>::iterator;

// Both parts of the key are compared, since two web views may use the same id. The iterator is
// invalidated when the vector grows or an earlier element is erased.
Iterator find_it(DownloadTable& table, records::NodeId node, std::string_view id) {
  return std::find_if(table.downloads.begin(), table.downloads.end(),
                      [&](const Download& d) { return d.node == node && d.id == id; });
}

// An out-of-range number reads as "transfer", which keeps the array access in bounds.
std::string_view source_name(std::uint8_t source) {
  return source < kSourceKinds.size() ? kSourceKinds[source] : kSourceKinds[kSourceTransfer];
}

DownloadState state_of(const Download& d) { return static_cast<DownloadState>(d.state); }
void set_state(Download& d, DownloadState state) { d.state = to_byte(state); }

// Before Publishing a download can still be stopped.
bool stoppable(const Download& d) {
  const DownloadState state = state_of(d);
  return state == DownloadState::Offered || state == DownloadState::Accepted || state == DownloadState::Starting ||
         state == DownloadState::Started;
}

records::Instant after(records::Instant now, std::uint64_t seconds) { return records::add(now, {seconds, 0}); }

// An onDownload event with the record's fields, `state` first.
records::ElementEvent download_event(const Download& d, std::string_view state) {
  records::FieldList fields;
  fields.fields.push_back({"state", std::string(state)});
  fields.fields.push_back({"id", d.id});
  fields.fields.push_back({"url", d.url});
  fields.fields.push_back({"filename", d.filename});
  fields.fields.push_back({"path", d.destination.value_or(std::string())});
  fields.fields.push_back({"source", std::string(source_name(d.source))});
  return records::ElementEvent{std::move(fields), d.node, EventKind::Download};
}

// Works on events built by download_event; std::get throws for an event whose payload is not a
// FieldList.
void add_field(records::ElementEvent& event, std::string key, records::FieldValue value) {
  std::get<records::FieldList>(event.payload).fields.push_back({std::move(key), std::move(value)});
}

// The failure event of a download, unless one was made; the record is
// settled from then on.
void fail(DownloadOutputs& out, Download& d, std::string_view code, std::string_view message) {
  if (d.settled) return;
  d.settled = true;
  records::ElementEvent event = download_event(d, "failed");
  add_field(event, "message", std::string(message));
  add_field(event, "code", std::string(code));
  out.emplace_back(std::move(event));
}

// Shares `settled` with fail, so whichever comes first is the one end event the script hears. A
// download that failed and was then stopped therefore leaves without "cancelled".
void cancelled(DownloadOutputs& out, Download& d) {
  if (d.settled) return;
  d.settled = true;
  records::ElementEvent event = download_event(d, "cancelled");
  add_field(event, "reason", std::string(reason_name(d.reason)));
  out.emplace_back(std::move(event));
}

// The callback is queued, not called. Exchanging the slot with nullptr leaves it surely empty,
// which a plain move would not promise, so a second answer to the same slot does nothing.
void answer(DownloadOutputs& out, PendingDecision& slot, std::string_view value) {
  if (slot) out.emplace_back(DownloadAnswer{std::exchange(slot, nullptr), std::string(value)});
}
// For a waiter that was never stored in a record: answer needs a named slot it can empty.
void answer_now(DownloadOutputs& out, PendingDecision slot, std::string_view value) {
  answer(out, slot, value);
}

// The record stays in the table as Stopping, because the web view may still be writing;
// finish_stop ends it once an end or a reply arrives. Clearing the deadline leaves the waiting to
// the cancel request's own deadline.
void stop(DownloadOutputs& out, Download& d) {
  out.emplace_back(WebViewRequest{d.node, d.id, kCancelDownload, {}});
  set_state(d, DownloadState::Stopping);
  d.deadline.reset();
}

// Leaves the state alone; both callers set Accepted. Missing directories are made for the default
// place and not for one the script named.
void prepare(DownloadOutputs& out, const Download& d, bool create_directories) {
  FileCommand command;
  command.step = kPrepareStaging;
  command.node = d.node;
  command.id = d.id;
  command.destination = d.destination.value_or(std::string());
  command.granted = d.granted;
  command.overwrite = d.overwrite;
  command.create_directories = create_directories;
  out.emplace_back(std::move(command));
}

// Needs both `destination` and `staging`, which take_end checks first. They are copied, not moved:
// a failed publish still needs the staging area for clean, and later events show the destination.
void publish(DownloadOutputs& out, Download& d) {
  FileCommand command;
  command.step = kPublishStaged;
  command.node = d.node;
  command.id = d.id;
  command.destination = *d.destination;
  command.granted = d.granted;
  command.overwrite = d.overwrite;
  command.staging = *d.staging;
  command.declared = d.bytes;
  out.emplace_back(std::move(command));
  set_state(d, DownloadState::Publishing);
}

// Takes the key and the area by value because it also serves an area whose download has already
// left the table.
void remove_staging(DownloadOutputs& out, records::NodeId node, std::string id, StagingInfo staging) {
  FileCommand command;
  command.step = kRemoveStaging;
  command.node = node;
  command.id = std::move(id);
  command.staging = std::move(staging);
  out.emplace_back(std::move(command));
}

// Needs `staging` to be set. The record stays until the StagingRemoved answer, which then reports
// the outcome kept in it.
void clean(DownloadOutputs& out, Download& d) {
  remove_staging(out, d.node, d.id, *d.staging);
  set_state(d, DownloadState::Cleaning);
}

// Without this, a late reply could find its old request and be applied to a newer download offered
// under the same key.
void forget_requests_of(DownloadTable& table, const Download& d) {
  std::erase_if(table.requests,
                [&](const auto& entry) { return entry.second.node == d.node && entry.second.id == d.id; });
}

// A download that ended leaves the table; the clean-up registry lets go of
// it.
void remove(DownloadTable& table, Iterator it) {
  // The first two steps read the record, so the erase comes last. Afterwards `it` and every
  // reference to the record are dead, and callers must not touch them.
  forget_requests_of(table, *it);
  if (table.staging) table.staging->download_ended(it->node, it->id);
  table.downloads.erase(it);
}

// A download whose transfer stopped: its staging area is removed first;
// without one the cancellation is answered, the script hears "cancelled"
// (unless settled) and it leaves.
void finish_stop(DownloadTable& table, DownloadOutputs& out, Iterator it) {
  // With a staging area the waiter and the script are told later, from the StagingRemoved answer,
  // so that "cancelled" is not heard while the staged file may still exist.
  Download& d = *it;
  if (d.staging) {
    clean(out, d);
    return;
  }
  answer(out, d.cancellation, "");
  cancelled(out, d);
  remove(table, it);
}

// The web view confirmed the start.
void started(DownloadOutputs& out, Download& d) {
  answer(out, d.decision, "");
  set_state(d, DownloadState::Started);
  out.emplace_back(download_event(d, "started"));
}

// The web view let go of the download's staged file: the clean-up
// registry forgets its stop requests; after the coordinator's shutdown it
// hands the staging area back, which a clean-up thread then removes.
void release(DownloadTable& table, const Download& d) {
  if (table.staging) table.staging->download_released(d.node, d.id);
}

}  // namespace

std::string_view reason_name(EndReason reason) {
  switch (reason) {
    case EndReason::Timeout: return "timeout";
    case EndReason::Teardown: return "teardown";
    case EndReason::NoListener: return "noListener";
    default: return "app";
  }
}

std::optional<std::uint64_t> whole_number(const JsonValue& value) {
  // Integers in range are read exactly, whatever their size.
  using qel_util::json::JsonNumber;
  // A double would lose digits here: 9007199254740993 (2^53 + 1) would come out as
  // 9007199254740992.
  if (const JsonNumber* exact = value.as_number(); exact && exact->kind() == JsonNumber::Kind::Unsigned) {
    return exact->as_u64();
  }
  const std::optional<double> number = value.as_f64();
  // 12.0 passes as 12; 12.5 truncates to 12, differs and is refused, as are negative numbers, NaN
  // and infinities.
  if (!number || !std::isfinite(*number) || *number < 0 || std::trunc(*number) != *number) return std::nullopt;
  // The constant is 2^64, the first double beyond the range. Converting it or anything larger to
  // uint64_t is undefined behaviour, so such values stop here: 1e20 gives the largest u64.
  if (*number >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(*number);
}

// Each round consumes one character and writes one ASCII byte, so the result has at most 64 bytes.
// "a/b" gives "a_b".
std::string download_folder_name(std::string_view id) {
  std::string out;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < id.size() && characters < kFolderNameLength; ++characters) {
    const unsigned char c = static_cast<unsigned char>(id[i]);
    const bool kept =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    out.push_back(kept ? static_cast<char>(c) : '_');
    // One character: a well-formed sequence, or one byte of a broken one.
    std::size_t length = 1;
    // A lead byte tells how long its sequence should be, and the whole sequence becomes one "_".
    // For "é1" the lead 0xC3 expects two bytes, they validate, and the result is "_1". If they do
    // not validate, the loop steps on by a single byte and each stray byte gets its own "_".
    if (c >= 0xC0) {
      const std::size_t expected = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      if (i + expected <= id.size() && qel_util::utf::validate_utf8(id.substr(i, expected))) length = expected;
    }
    i += length;
  }
  return out.empty() ? std::string("_") : out;
}

std::string download_file_name(std::string_view filename) {
  // Cutting comes before the checks, so they see the last component: "docs/" leaves an empty name
  // and "a/.." leaves "..", and both fall back to "download".
  const std::size_t cut = filename.find_last_of("/\\");
  std::string name(cut == std::string_view::npos ? filename : filename.substr(cut + 1));
  if (name.empty() || name == "." || name == ".." || !qel_util::utf::validate_utf8(name)) {
    return std::string(kFallbackFileName);
  }
  // Replacing byte by byte cannot damage the validated text, since the bytes of a multi-byte UTF-8
  // character are all 0x80 or above. "a?b.txt" becomes "a_b.txt".
  for (char& c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || std::string_view("<>:\"|?*").find(c) != std::string_view::npos) c = '_';
  }
  return name;
}

// The pointer goes stale as soon as a download is added to or removed from the table.
Download* find_download(DownloadTable& table, records::NodeId node, std::string_view id) {
  auto it = find_it(table, node, id);
  return it == table.downloads.end() ? nullptr : &*it;
}

// Data directory "/data", id "a/b" and filename "x/y.pdf" give "/data/downloads/a_b/y.pdf"; with
// "/data/" the result is the same, since an existing separator is not doubled.
std::string default_destination(std::string_view data_directory, std::string_view id, std::string_view filename) {
  std::string path(data_directory);
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path.push_back('/');
  path += kDownloadsFolder;
  path.push_back('/');
  path += download_folder_name(id);
  path.push_back('/');
  path += download_file_name(filename);
  return path;
}

// Ids start at 1 and 0 is never handed out, even after the counter wraps. Expired requests still
// in the map keep their ids reserved, so a late answer cannot reach another request.
std::uint64_t register_request(DownloadTable& table, const WebViewRequest& request, records::Instant now) {
  while (table.next_request == 0 || table.requests.contains(table.next_request)) ++table.next_request;
  const std::uint64_t id = table.next_request++;
  table.requests.insert_or_assign(id, SentRequest{request.node, request.id, request.operation,
                                                  after(now, kConfirmSeconds), false});
  return id;
}

OfferOutcome take_offer(DownloadTable& table, const OfferContext& context, records::NodeId node,
                        const JsonValue& offer) {
  OfferOutcome outcome;
  // Each lookup depends on the one before, so a non-null `filename` proves that all three texts
  // are there.
  const std::string* id = offer.is_object() ? text_of(offer, "id") : nullptr;
  const std::string* url = id ? text_of(offer, "url") : nullptr;
  const std::string* filename = url ? text_of(offer, "filename") : nullptr;
  // The id is what every later request and end names the download by.
  if (filename == nullptr || id->empty()) {
    QEL_DEBUG(kDownloadsTarget, fmt::runtime(kMalformedOffer), json::to_string(offer));
    outcome.kind = OfferOutcome::Kind::Malformed;
    return outcome;
  }
  if (find_it(table, node, *id) != table.downloads.end()) {
    QEL_DEBUG(kDownloadsTarget, fmt::runtime(kDuplicateOffer), *id);
    outcome.kind = OfferOutcome::Kind::Duplicate;
    return outcome;
  }
  outcome.refusal = refusal_of(context.grants, *url);
  Download d;
  d.node = node;
  d.id = *id;
  d.url = *url;
  d.filename = *filename;
  d.mime_type = optional_text(offer, "mime_type");
  d.method = optional_text(offer, "method");
  // A size that is not a whole number counts as undeclared and does not spoil the offer.
  if (const JsonValue* bytes = offer.get("bytes")) d.bytes = whole_number(*bytes);
  if (const std::string* source = text_of(offer, "source")) {
    const std::uint8_t kind = parse_source_kind(*source);
    // An unknown keyword is treated as a transfer; without this the marker 255 would be stored as
    // the source.
    d.source = kind == kUnknownSource ? kSourceTransfer : kind;
  }
  DownloadOutputs& out = outcome.outputs;
  // A refused offer is recorded too, as Stopping, because the web view has to drop its transfer
  // and its answer must find a record. With a listener the script hears "failed" at once;
  // `settled` then keeps the later stop silent.
  if (outcome.refusal) {
    if (context.policy == DownloadPolicy::NoListener) {
      d.settled = true;
    } else {
      fail(out, d, kAccessDenied, *outcome.refusal);
    }
    stop(out, d);
  } else {
    switch (context.policy) {
      case DownloadPolicy::Ask: {
        d.deadline = after(context.now, kDecisionSeconds);
        d.asked = true;
        json::JsonObject pending;
        pending.emplace("id", d.id);
        pending.emplace("url", d.url);
        pending.emplace("filename", d.filename);
        pending.emplace("source", std::string(source_name(d.source)));
        // The optional fields are put in even when the offer lacks them, so the listener finds the
        // same keys each time.
        pending.emplace("mime_type", d.mime_type ? JsonValue(*d.mime_type) : JsonValue());
        pending.emplace("bytes", d.bytes ? JsonValue(*d.bytes) : JsonValue());
        pending.emplace("method", d.method ? JsonValue(*d.method) : JsonValue());
        out.emplace_back(
            records::ElementEvent{records::Json{JsonValue(std::move(pending))}, node, EventKind::DownloadPending});
        break;
      }
      case DownloadPolicy::Accept:
        if (d.source == kSourceNone) {
          fail(out, d, kDiscardedCode, kPlatformCannotOwn);
          stop(out, d);
        } else if (!table.data_directory) {
          fail(out, d, kDestinationCode, kNoDataDirectory);
          stop(out, d);
        } else {
          // No decision waits on this path. A failed preparation therefore ends the download,
          // where one chosen by the script would be offered again.
          d.destination = default_destination(*table.data_directory, d.id, d.filename);
          set_state(d, DownloadState::Accepted);
          prepare(out, d, true);
        }
        break;
      case DownloadPolicy::NoListener:
        d.settled = true;
        stop(out, d);
        break;
    }
  }
  // The outputs hold their own copies of the record's texts, so moving the record afterwards does
  // not affect them.
  table.downloads.push_back(std::move(d));
  return outcome;
}

DownloadOutputs decide(DownloadTable& table, DownloadDecision decision, const DestinationCheck& writable) {
  DownloadOutputs out;
  auto it = find_it(table, decision.node, decision.id);
  if (it == table.downloads.end()) {
    answer_now(out, std::move(decision.waiter), kStateCode);
    return out;
  }
  Download& d = *it;
  if (!decision.destination) {
    // A second cancel finds the state Stopping and is turned away here, so it cannot overwrite the
    // first one's waiter.
    if (!stoppable(d)) {
      answer_now(out, std::move(decision.waiter), kStateCode);
      return out;
    }
    d.cancellation = std::move(decision.waiter);
    d.reason = EndReason::App;
    // An acceptance may still be waiting for its start; it will not come now, so that waiter hears
    // the state error.
    answer(out, d.decision, kStateCode);
    stop(out, d);
    return out;
  }
  if (d.source == kSourceNone) {
    answer_now(out, std::move(decision.waiter), kDiscardedCode);
    return out;
  }
  if (state_of(d) != DownloadState::Offered) {
    answer_now(out, std::move(decision.waiter), kStateCode);
    return out;
  }
  // The script names the destination: it must lie where the app may write.
  d.granted.reset();
  if (writable) {
    std::expected<access::CheckedPath, std::string> checked = writable(*decision.destination);
    if (!checked) {
      QEL_DEBUG(kDownloadsTarget, "{}", checked.error());
      // Nothing but the grant was touched: the download stays Offered with its old deadline
      // running, and the script may try another destination.
      answer_now(out, std::move(decision.waiter), kAccessDenied);
      return out;
    }
    // The file goes where the check looked, beneath the granted root, not
    // to another reading of the script's text.
    d.granted = std::move(*checked);
  }
  d.destination = std::move(decision.destination);
  d.overwrite = decision.overwrite;
  set_state(d, DownloadState::Accepted);
  // The decision was made in time, so tick must not cancel it while the file thread works. A
  // failed preparation sets a new deadline.
  d.deadline.reset();
  d.decision = std::move(decision.waiter);
  prepare(out, d, false);
  return out;
}

DownloadOutputs discard_node(DownloadTable& table, records::NodeId node, EndReason reason, std::string_view message) {
  DownloadOutputs out;
  for (Download& d : table.downloads) {
    // Downloads already stopping are skipped, so an earlier reason such as "timeout" is kept. stop
    // does not resize the vector, which makes it fit for use inside this loop.
    if (d.node != node || !stoppable(d)) continue;
    d.reason = reason;
    answer(out, d.decision, message);
    stop(out, d);
  }
  return out;
}

DownloadOutputs tick(DownloadTable& table, records::Instant now) {
  DownloadOutputs out;
  // The file thread's answers first, in the order it made them; the queue
  // is emptied in one step and the lock released before they are applied.
  if (table.signals) {
    for (const FileSignal& signal : table.signals->take_all()) {
      DownloadOutputs answered = take_file_answer(table, signal, now);
      std::ranges::move(answered, std::back_inserter(out));
    }
  }
  for (Download& d : table.downloads) {
    // A deadline equal to `now` has passed: an offer taken at second 100 is cancelled by a tick at
    // 160.
    if (state_of(d) != DownloadState::Offered || !d.deadline || *d.deadline > now) continue;
    d.reason = EndReason::Timeout;
    stop(out, d);
  }
  if (table.requests.empty()) return out;
  for (auto entry = table.requests.begin(); entry != table.requests.end();) {
    SentRequest& sent = entry->second;
    // The `expired` mark makes each request time out once, although a cancel request stays in the
    // map afterwards.
    if (sent.expired || sent.deadline > now) {
      ++entry;
      continue;
    }
    sent.expired = true;
    auto it = find_it(table, sent.node, sent.id);
    if (it == table.downloads.end()) {
      ++entry;
      continue;
    }
    Download& d = *it;
    // The record remains Stopping and the request remains known, so a late confirmation still
    // finishes the stop. Until then the staging area is left alone, as the web view may be writing
    // into it.
    if (sent.operation == kCancelDownload) {
      QEL_WARN(kDownloadsTarget, fmt::runtime(kStopNotConfirmed), d.id);
      answer(out, d.cancellation, kTimedOutCode);
      ++entry;
      continue;
    }
    if (state_of(d) != DownloadState::Starting) {
      ++entry;
      continue;
    }
    // Erasing yields the next entry and ends the life of `sent`, so only `d` is used below. A late
    // reply to this start then finds no request and is ignored.
    entry = table.requests.erase(entry);
    answer(out, d.decision, kTimedOutCode);
    fail(out, d, kTimedOutCode, kPlatformDidNotAnswer);
    stop(out, d);
  }
  return out;
}

// Skipping expired requests matters: their deadlines lie in the past, and an engine waking for
// them would wake again and again with nothing to do.
std::optional<records::Instant> next_deadline(const DownloadTable& table) {
  std::optional<records::Instant> next;
  const auto consider = [&next](records::Instant at) {
    if (!next || at < *next) next = at;
  };
  for (const Download& d : table.downloads) {
    if (d.deadline && d.state == to_byte(DownloadState::Offered)) consider(*d.deadline);
  }
  for (const auto& [id, sent] : table.requests) {
    if (!sent.expired) consider(sent.deadline);
  }
  return next;
}

std::optional<DownloadOutputs> take_end(DownloadTable& table, records::NodeId node, const JsonValue& end) {
  const std::string* id = end.is_object() ? text_of(end, "id") : nullptr;
  const std::string* outcome = id ? text_of(end, "outcome") : nullptr;
  if (outcome == nullptr || (*outcome != "finished" && *outcome != "failed")) {
    QEL_DEBUG(kDownloadsTarget, fmt::runtime(kMalformedEnd), json::to_string(end));
    return std::nullopt;
  }
  DownloadOutputs out;
  auto it = find_it(table, node, *id);
  // An end for a download that is not in the table is well formed but has no effect, so it gives
  // empty outputs and not none.
  if (it == table.downloads.end()) return out;
  Download& d = *it;
  // The end settles whatever was still being asked, so a reply arriving after it is ignored.
  forget_requests_of(table, d);
  release(table, d);
  const DownloadState state = state_of(d);
  if (*outcome == "finished") {
    // The transfer completed before the cancel took effect. The stop still wins, and the staged
    // file is removed, not published.
    if (state == DownloadState::Stopping) {
      finish_stop(table, out, it);
      return out;
    }
    // The end may overtake the reply to StartDownload. The acceptance is answered and "started" is
    // sent first, so the script sees the usual order. `state` keeps its old value, which is why
    // Starting is tested again below.
    if (state == DownloadState::Starting) started(out, d);
    if (state == DownloadState::Starting || state == DownloadState::Started) {
      if (d.destination && d.staging) {
        publish(out, d);
      } else {
        fail(out, d, kDestinationCode, kNoStagedFile);
        remove(table, it);
      }
    }
    return out;
  }
  std::string code = optional_text(end, "code").value_or(std::string());
  if (code.empty()) code = kNetworkCode;
  const std::string message = optional_text(end, "message").value_or(std::string());
  switch (state) {
    case DownloadState::Stopping: finish_stop(table, out, it); break;
    // The web view's part is over in these states, and the file thread's answer decides how the
    // download ends.
    case DownloadState::Publishing:
    case DownloadState::Cleaning: break;
    default:
      answer(out, d.decision, code);
      if (!d.staging) {
        fail(out, d, code, message);
        remove(table, it);
      } else {
        // The script hears of the failure after the area is gone, so code and message are kept
        // until the StagingRemoved answer.
        d.failure = std::make_pair(code, message);
        clean(out, d);
      }
      break;
  }
  return out;
}

std::expected<DownloadOutputs, std::string> handle_reply(DownloadTable& table, records::NodeId node,
                                                         std::uint64_t request, std::optional<std::string> failure,
                                                         records::Instant now) {
  DownloadOutputs out;
  auto found = table.requests.find(request);
  if (found == table.requests.end()) return out;
  // Refused before the request is erased, so the web view that was really asked can still answer
  // it.
  if (found->second.node != node) {
    return std::unexpected(fmt::format(fmt::runtime(kReplyFromOtherNode), node, found->second.node));
  }
  // Moved out first because erasing destroys the entry, and a failed cancel puts it back under the
  // same id.
  SentRequest sent = std::move(found->second);
  table.requests.erase(found);
  auto it = find_it(table, sent.node, sent.id);
  if (it == table.downloads.end()) return out;
  Download& d = *it;
  const DownloadState state = state_of(d);
  if (sent.operation == kCancelDownload) {
    if (state != DownloadState::Stopping) return out;
    if (failure) {
      // A later answer is still taken; its deadline was acted on.
      sent.deadline = after(now, kConfirmSeconds);
      sent.expired = true;
      table.requests.insert_or_assign(request, std::move(sent));
      if (d.cancellation) {
        answer(out, d.cancellation, *failure);
      } else {
        QEL_WARN(kDownloadsTarget, fmt::runtime(kStopFailed), d.id, *failure);
      }
      return out;
    }
    release(table, d);
    finish_stop(table, out, it);
    return out;
  }
  // The download was stopped or ended while the start was under way; a stop has its own request,
  // and this reply changes nothing.
  if (state != DownloadState::Starting) return out;
  if (!failure) {
    started(out, d);
    return out;
  }
  answer(out, d.decision, *failure);
  fail(out, d, kDestinationCode, *failure);
  // A failed start is still followed by a cancel request, and the record waits for that answer
  // before it leaves.
  stop(out, d);
  return out;
}

std::optional<ReplyRead> read_reply(const JsonValue& reply) {
  const JsonValue* id_field = reply.is_object() ? reply.get("id") : nullptr;
  const std::optional<std::uint64_t> id = id_field ? whole_number(*id_field) : std::nullopt;
  if (!id) return std::nullopt;
  ReplyRead read{*id, std::nullopt};
  const JsonValue* ok = reply.get("ok");
  // A missing or non-boolean "ok" counts as a failure, so only an explicit true confirms a
  // request.
  const std::optional<bool> flag = ok ? ok->as_bool() : std::nullopt;
  if (!flag || !*flag) {
    const std::string* error = text_of(reply, "error");
    read.failure = error ? *error : std::string(kWebViewDidNotAnswer);
  }
  return read;
}

DownloadOutputs take_file_answer(DownloadTable& table, const FileSignal& answer_in, records::Instant now) {
  DownloadOutputs out;
  auto it = find_it(table, answer_in.node, answer_in.id);
  switch (answer_in.step) {
    case FileSignal::kPrepared: {
      if (answer_in.ok) {
        StagingInfo staging = staging_of(answer_in);
        if (it == table.downloads.end()) {
          // Nobody will write into it.
          remove_staging(out, answer_in.node, answer_in.id, std::move(staging));
          break;
        }
        Download& d = *it;
        // Stored even when the download is already Stopping: finish_stop then sees the area and
        // has it removed. StartDownload goes out only if the download is still Accepted.
        d.staging = staging;
        if (!answer_in.destination.empty()) d.destination = answer_in.destination;
        if (state_of(d) == DownloadState::Accepted) {
          set_state(d, DownloadState::Starting);
          out.emplace_back(WebViewRequest{d.node, d.id, kStartDownload, staging.file});
        }
        break;
      }
      if (it == table.downloads.end() || state_of(*it) != DownloadState::Accepted) break;
      Download& d = *it;
      // A waiting decision means the script chose this place. Destination, grant and overwrite are
      // cleared and the offer opens for another 60 seconds; the default place has no such second
      // try.
      if (d.decision) {
        // The script may choose again.
        answer(out, d.decision, answer_in.message);
        d.destination.reset();
        d.granted.reset();
        d.overwrite = false;
        set_state(d, DownloadState::Offered);
        d.deadline = after(now, kDecisionSeconds);
      } else {
        fail(out, d, kDestinationCode, answer_in.message);
        stop(out, d);
      }
      break;
    }
    case FileSignal::kPublished: {
      if (it == table.downloads.end() || state_of(*it) != DownloadState::Publishing) break;
      Download& d = *it;
      // A set `declared` reports a size mismatch, so `ok` alone does not mean the file was
      // published.
      if (answer_in.ok && !answer_in.declared) {
        answer(out, d.decision, "");
        d.settled = true;
        // The event is built while the record exists, since remove destroys it.
        records::ElementEvent event = download_event(d, "finished");
        add_field(event, "bytes", static_cast<double>(answer_in.bytes));
        remove(table, it);
        out.emplace_back(std::move(event));
        break;
      }
      // With 1000 bytes declared and 900 written, the code is ERR_QEL_DOWNLOAD_SIZE and the
      // message "the download wrote 900 bytes, not 1000".
      std::pair<std::string, std::string> failure =
          answer_in.declared
              ? std::make_pair(std::string(kSizeCode),
                               fmt::format(fmt::runtime(kSizeMismatch), answer_in.bytes, *answer_in.declared))
              : std::make_pair(std::string(kDestinationCode), answer_in.message);
      answer(out, d.decision, failure.first);
      if (!d.staging) {
        fail(out, d, failure.first, failure.second);
        remove(table, it);
        break;
      }
      d.failure = std::move(failure);
      clean(out, d);
      break;
    }
    case FileSignal::kStagingRemoved: {
      if (it == table.downloads.end()) break;
      Download& d = *it;
      if (state_of(d) != DownloadState::Stopping && state_of(d) != DownloadState::Cleaning) break;
      answer(out, d.cancellation, answer_in.ok ? std::string_view() : std::string_view(answer_in.message));
      // A kept failure means the download failed before the clean-up; without one it was stopped,
      // and the script hears "cancelled".
      std::optional<std::pair<std::string, std::string>> failure = std::exchange(d.failure, std::nullopt);
      if (answer_in.ok) {
        if (failure) {
          fail(out, d, failure->first, failure->second);
        } else {
          cancelled(out, d);
        }
      } else {
        QEL_WARN(kDownloadsTarget, fmt::runtime(kCleaningFailed), d.id, answer_in.message);
        // A failed removal ends even a stopped download as "failed", unless it was settled before.
        // An earlier failure keeps its code and leads the message: "disk full" and "busy" give
        // "disk full; the staging cleanup failed: busy".
        const std::string code = failure ? failure->first : std::string(kDestinationCode);
        const std::string first = failure ? failure->second : answer_in.message;
        fail(out, d, code, fmt::format(fmt::runtime(kCleanupFailedMessage), first, answer_in.message));
      }
      // The record leaves even when the removal failed; it is not tried again from here.
      remove(table, it);
      break;
    }
    default: break;
  }
  return out;
}

std::uint8_t parse_source_kind(std::string_view text) {
  for (std::size_t i = 0; i < kSourceKinds.size(); ++i) {
    if (kSourceKinds[i] == text) return static_cast<std::uint8_t>(i);
  }
  return kUnknownSource;
}

}  // namespace qel_core::net
