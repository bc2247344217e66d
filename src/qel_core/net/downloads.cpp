#include "qel_core/net/downloads.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "qel_core/access/web_grants.h"
#include "qel_core/records/event_kind.h"
#include "qel_util/log.h"
#include "qel_util/utf.h"

namespace qel_core::net {

namespace {

namespace json = qel_util::json;
using qel_util::JsonValue;
using records::EventKind;

constexpr std::array<std::string_view, 4> kSourceKinds = {"transfer", "request", "page", "none"};

const std::string* text_of(const JsonValue& object, std::string_view key) {
  const JsonValue* value = object.get(key);
  return value ? value->as_string() : nullptr;
}

std::optional<std::string> optional_text(const JsonValue& object, std::string_view key) {
  const std::string* text = text_of(object, key);
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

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
  if (grants == nullptr || access::is_unrestricted(*grants) || is_blob_url(url)) return std::nullopt;
  if (access::webview_page_granted(*grants, url)) return std::nullopt;
  return access::webview_host_denied_message("the download", url);
}

std::vector<Download>::iterator find_it(DownloadTable& table, records::NodeId node, std::string_view id) {
  return std::find_if(table.downloads.begin(), table.downloads.end(),
                      [&](const Download& d) { return d.node == node && d.id == id; });
}

std::string_view source_name(std::uint8_t source) {
  return source < kSourceKinds.size() ? kSourceKinds[source] : kSourceKinds[kSourceTransfer];
}

// An onDownload event with the record's fields, `state` first.
records::ElementEvent download_event(const Download& d, std::string_view state) {
  records::FieldList fields;
  fields.fields.push_back({"state", std::string(state)});
  fields.fields.push_back({"id", d.id});
  fields.fields.push_back({"url", d.url});
  fields.fields.push_back({"filename", d.filename});
  fields.fields.push_back({"source", std::string(source_name(d.source))});
  if (d.bytes) fields.fields.push_back({"bytes", static_cast<double>(*d.bytes)});
  return records::ElementEvent{std::move(fields), d.node, EventKind::Download};
}

void add_field(records::ElementEvent& event, std::string key, records::FieldValue value) {
  std::get<records::FieldList>(event.payload).fields.push_back({std::move(key), std::move(value)});
}

// The failure event of a download; the record is settled from then on.
records::ElementEvent failure_event(Download& d, std::string_view code, std::string_view message) {
  d.settled = true;
  records::ElementEvent event = download_event(d, "failed");
  add_field(event, "message", std::string(message));
  add_field(event, "code", std::string(code));
  return event;
}

void fail(DownloadOutputs& out, Download& d, std::string_view code, std::string_view message) {
  if (!d.settled) out.emplace_back(failure_event(d, code, message));
}

void answer(DownloadOutputs& out, PendingDecision& slot, std::string value) {
  if (slot) out.emplace_back(DownloadAnswer{std::exchange(slot, nullptr), std::move(value)});
}

void cancel(DownloadOutputs& out, Download& d) {
  out.emplace_back(WebViewRequest{d.node, d.id, kCancelDownload, {}});
  d.state = to_byte(DownloadState::Cancelling);
}

void file_command(DownloadOutputs& out, const Download& d, std::uint8_t step, std::uint64_t bytes = 0) {
  FileCommand command;
  command.step = step;
  command.node = d.node;
  command.id = d.id;
  if (d.destination) command.destination = *d.destination;
  command.staged = d.staged.value_or(std::string());
  command.bytes = bytes;
  out.emplace_back(std::move(command));
}


void tell_staging(DownloadTable& table, const Download& d) {
  if (table.staging) table.staging->download_ended(d.node, d.id);
}

void forget_requests_of(DownloadTable& table, const Download& d) {
  std::erase_if(table.requests,
                [&](const auto& entry) { return entry.second.node == d.node && entry.second.id == d.id; });
}

// A download that ended leaves the table; the staging side lets go of it.
void remove(DownloadTable& table, std::vector<Download>::iterator it) {
  forget_requests_of(table, *it);
  tell_staging(table, *it);
  table.downloads.erase(it);
}

// A download that is being cancelled ends: its staged file is discarded
// first; without one, the waiting cancellation is answered, the script
// hears "cancelled" (unless the download is settled) and it leaves.
void finish_cancelling(DownloadTable& table, DownloadOutputs& out, std::vector<Download>::iterator it) {
  Download& d = *it;
  if (d.staged) {
    d.state = to_byte(DownloadState::Discarding);
    file_command(out, d, kDiscardStaged);
    return;
  }
  answer(out, d.cancellation, "");
  if (!d.settled) {
    records::ElementEvent event = download_event(d, "cancelled");
    add_field(event, "reason", d.reason.value_or("app"));
    out.emplace_back(std::move(event));
  }
  remove(table, it);
}

// The web view confirmed the start.
void started(DownloadOutputs& out, Download& d) {
  answer(out, d.decision, "");
  out.emplace_back(download_event(d, "started"));
  d.state = to_byte(DownloadState::Receiving);
}

}  // namespace

std::optional<std::uint64_t> whole_number(const JsonValue& value) {
  // Integers in range are read exactly, whatever their size.
  using qel_util::json::JsonNumber;
  if (const JsonNumber* exact = value.as_number(); exact && exact->kind() == JsonNumber::Kind::Unsigned) {
    return exact->as_u64();
  }
  const std::optional<double> number = value.as_f64();
  if (!number || !std::isfinite(*number) || *number < 0 || std::trunc(*number) != *number) return std::nullopt;
  if (*number >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(*number);
}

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
    if (c >= 0xC0) {
      const std::size_t expected = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      if (i + expected <= id.size() && qel_util::utf::validate_utf8(id.substr(i, expected))) length = expected;
    }
    i += length;
  }
  return out.empty() ? std::string("_") : out;
}

std::string download_file_name(std::string_view filename) {
  const std::size_t cut = filename.find_last_of("/\\");
  std::string name(cut == std::string_view::npos ? filename : filename.substr(cut + 1));
  if (name.empty() || name == "." || name == ".." || !qel_util::utf::validate_utf8(name)) {
    return std::string(kFallbackFileName);
  }
  for (char& c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || std::string_view("<>:\"|?*").find(c) != std::string_view::npos) c = '_';
  }
  return name;
}

Download* find_download(DownloadTable& table, records::NodeId node, std::string_view id) {
  auto it = find_it(table, node, id);
  return it == table.downloads.end() ? nullptr : &*it;
}

std::uint64_t take_request_id(DownloadTable& table) {
  while (table.next_request == 0 || table.requests.contains(table.next_request)) ++table.next_request;
  return table.next_request++;
}

OfferOutcome take_offer(DownloadTable& table, const OfferContext& context, records::NodeId node,
                        const JsonValue& offer) {
  OfferOutcome outcome;
  const std::string* id = offer.is_object() ? text_of(offer, "id") : nullptr;
  const std::string* url = id ? text_of(offer, "url") : nullptr;
  const std::string* filename = url ? text_of(offer, "filename") : nullptr;
  if (filename == nullptr) {
    QEL_DEBUG(kDownloadsTarget, fmt::runtime(kMalformedOffer), json::to_string(offer));
    outcome.kind = OfferOutcome::Kind::Malformed;
    return outcome;
  }
  outcome.refusal = refusal_of(context.grants, *url);
  if (find_it(table, node, *id) != table.downloads.end()) {
    QEL_DEBUG(kDownloadsTarget, fmt::runtime(kDuplicateOffer), *id);
    outcome.kind = OfferOutcome::Kind::Duplicate;
    outcome.refusal.reset();
    return outcome;
  }
  Download d;
  d.node = node;
  d.id = *id;
  d.url = *url;
  d.filename = *filename;
  d.mime_type = optional_text(offer, "mime_type");
  d.method = optional_text(offer, "method");
  if (const JsonValue* bytes = offer.get("bytes")) d.bytes = whole_number(*bytes);
  if (const std::string* source = text_of(offer, "source")) {
    const std::uint8_t kind = parse_source_kind(*source);
    d.source = kind == kUnknownSource ? kSourceTransfer : kind;
  }
  if (table.data_directory) {
    std::string directory = *table.data_directory;
    if (!directory.empty() && directory.back() != '/' && directory.back() != '\\') directory.push_back('/');
    directory += kDownloadsFolder;
    directory.push_back('/');
    directory += download_folder_name(d.id);
    d.destination = DownloadDestination{std::move(directory), download_file_name(d.filename)};
  }
  DownloadOutputs& out = outcome.outputs;
  if (outcome.refusal) {
    if (context.policy == DownloadPolicy::NoListener) {
      d.settled = true;
    } else {
      out.emplace_back(failure_event(d, kAccessDenied, *outcome.refusal));
    }
    cancel(out, d);
  } else {
    switch (context.policy) {
      case DownloadPolicy::Ask: {
        d.deadline = records::Instant{context.now.secs + kDecisionSeconds, context.now.nanos};
        json::JsonObject pending;
        pending.emplace("id", d.id);
        pending.emplace("url", d.url);
        pending.emplace("filename", d.filename);
        pending.emplace("source", std::string(source_name(d.source)));
        pending.emplace("mime_type", d.mime_type ? JsonValue(*d.mime_type) : JsonValue());
        pending.emplace("bytes", d.bytes ? JsonValue(*d.bytes) : JsonValue());
        pending.emplace("method", d.method ? JsonValue(*d.method) : JsonValue());
        out.emplace_back(
            records::ElementEvent{records::Json{JsonValue(std::move(pending))}, node, EventKind::DownloadPending});
        break;
      }
      case DownloadPolicy::Accept:
        if (d.source == kSourceNone) {
          out.emplace_back(failure_event(d, kDiscardedCode, kPlatformCannotOwn));
          cancel(out, d);
        } else if (!d.destination) {
          out.emplace_back(failure_event(d, kDestinationCode, kNoDataDirectory));
          cancel(out, d);
        } else {
          d.state = to_byte(DownloadState::Staging);
          file_command(out, d, kPrepareStaging);
        }
        break;
      case DownloadPolicy::NoListener:
        d.settled = true;
        cancel(out, d);
        break;
    }
  }
  table.downloads.push_back(std::move(d));
  return outcome;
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
  if (it == table.downloads.end()) return out;
  Download& d = *it;
  forget_requests_of(table, d);
  tell_staging(table, d);
  const auto state = static_cast<DownloadState>(d.state);
  if (*outcome == "finished") {
    const JsonValue* bytes_field = end.get("bytes");
    const std::uint64_t bytes = bytes_field ? whole_number(*bytes_field).value_or(0) : 0;
    if (state == DownloadState::Cancelling) {
      finish_cancelling(table, out, it);
      return out;
    }
    if (state == DownloadState::Starting) started(out, d);
    if (state == DownloadState::Starting || state == DownloadState::Receiving) {
      if (d.destination && d.staged) {
        d.state = to_byte(DownloadState::Publishing);
        file_command(out, d, kPublishStaged, bytes);
      } else {
        fail(out, d, kDestinationCode, kNoStagedFile);
        remove(table, it);
      }
    }
    return out;
  }
  const std::string code = optional_text(end, "code").value_or(std::string(kNetworkCode));
  const std::string message = optional_text(end, "message").value_or(std::string());
  switch (state) {
    case DownloadState::Cancelling: finish_cancelling(table, out, it); break;
    case DownloadState::Publishing:
    case DownloadState::Discarding: break;
    default:
      answer(out, d.decision, code);
      if (!d.staged) {
        fail(out, d, code, message);
        remove(table, it);
      } else {
        d.failure = std::make_pair(code, message);
        d.state = to_byte(DownloadState::Discarding);
        file_command(out, d, kDiscardStaged);
      }
      break;
  }
  return out;
}

std::expected<DownloadOutputs, std::string> handle_reply(DownloadTable& table, records::NodeId node,
                                                         std::uint64_t request, std::optional<std::string> failure) {
  DownloadOutputs out;
  auto found = table.requests.find(request);
  if (found == table.requests.end()) return out;
  if (found->second.node != node) {
    return std::unexpected(fmt::format(fmt::runtime(kReplyFromOtherNode), node, found->second.node));
  }
  const SentRequest sent = std::move(found->second);
  table.requests.erase(found);
  auto it = find_it(table, sent.node, sent.id);
  if (it == table.downloads.end()) return out;
  Download& d = *it;
  const auto state = static_cast<DownloadState>(d.state);
  if (sent.operation == kCancelDownload) {
    if (state == DownloadState::Cancelling) finish_cancelling(table, out, it);
    return out;
  }
  if (state != DownloadState::Starting) return out;
  if (!failure) {
    started(out, d);
    return out;
  }
  answer(out, d.decision, std::string(kNetworkCode));
  fail(out, d, kNetworkCode, *failure);
  cancel(out, d);
  return out;
}

DownloadOutputs take_file_answer(DownloadTable& table, std::uint8_t step, records::NodeId node, std::string_view id,
                                 bool ok, std::string path, std::uint64_t bytes, std::string message) {
  DownloadOutputs out;
  auto it = find_it(table, node, id);
  if (it == table.downloads.end()) return out;
  Download& d = *it;
  const auto state = static_cast<DownloadState>(d.state);
  switch (step) {
    case kPrepareStaging:
      if (state != DownloadState::Staging) break;
      if (!ok) {
        answer(out, d.decision, std::string(kDestinationCode));
        fail(out, d, kDestinationCode, message);
        cancel(out, d);
        break;
      }
      d.staged = path;
      out.emplace_back(WebViewRequest{d.node, d.id, kStartDownload, std::move(path)});
      d.state = to_byte(DownloadState::Starting);
      break;
    case kPublishStaged:
      if (state != DownloadState::Publishing) break;
      if (ok) {
        d.bytes = bytes;
        records::ElementEvent event = download_event(d, "finished");
        add_field(event, "path", std::move(path));
        out.emplace_back(std::move(event));
      } else {
        fail(out, d, kDestinationCode, message);
      }
      remove(table, it);
      break;
    case kDiscardStaged: {
      if (state != DownloadState::Discarding) break;
      d.staged.reset();
      if (d.failure) {
        fail(out, d, d.failure->first, d.failure->second);
        remove(table, it);
      } else {
        finish_cancelling(table, out, it);
      }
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

std::vector<DownloadAction> end_element_downloads(DownloadTable& table, records::NodeId node, std::uint32_t reason,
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
  std::erase_if(table.requests, [&](const auto& entry) { return entry.second.node == node; });
  return actions;
}

}  // namespace qel_core::net
