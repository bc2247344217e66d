/*
 * Carries each URL request from submission to its last answer part. submit_request sends a URL
 * either to an asset read on a blocking job or to the network stack, and enters it in pending_
 * under its key with a fresh number. Results return over the engine's channel to finish_asset_load
 * and complete, which act only if key and number still match, so late parts of a cancelled or
 * replaced request fall away. A followed redirect loops from complete back into
 * start_network_request under a new number. pending_ has no lock and belongs to the engine thread;
 * background work reaches the engine through copies of the sender and the WakeHook.
 */
#include "qel_engine/request_host.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>

#include <fmt/core.h>

#include "os/files/beneath.h"
#include "os/files/files.h"
#include "qel_core/access/asset_path.h"
#include "qel_core/access/signed_files.h"
#include "qel_core/url/percent_encoding.h"
#include "qel_core/url/url.h"
#include "qel_core/net/mime.h"
#include "qel_core/services/fetches.h"
#include "qel_engine/net/redirects.h"

namespace qel_engine {
namespace {

// Folds only A to Z ('A' is 65, 65 + 32 = 97 is 'a'), so the result does not depend on the locale;
// bytes outside that range must match exactly.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

engine_event::AssetResponse response_part(engine_event::RequestKey key, uint64_t number, net::FetchEvent part) {
  return {key, number, std::make_unique<net::FetchEvent>(std::move(part))};
}

// Adapts a fetch handle to the interface the host keeps in its table. abort cancels the handle as
// an rvalue, which spends it, so no other call may follow; the host takes an entry out of its
// table before aborting it, or aborts while being destroyed.
class RunningFetch final : public RunningRequest {
 public:
  explicit RunningFetch(net::FetchHandle handle) : handle_(std::move(handle)) {}
  void write_body(std::vector<uint8_t> chunk) override { (void)handle_.send_piece(std::move(chunk)); }
  void end_body() override { handle_.end_body(); }
  // Flow 1 holds back the response body.
  void set_flow(uint8_t value) override { handle_.set_paused(value == 1); }
  void body_taken(size_t bytes) override { handle_.taken(bytes); }
  void abort() override { std::move(handle_).cancel(); }

 private:
  net::FetchHandle handle_;
};

}  // namespace

void WakeHook::set(std::shared_ptr<std::function<void()>> callback) {
  std::lock_guard lock(mutex_);
  callback_ = std::move(callback);
}

// Copies the pointer under the lock and calls it after unlocking. The callback may therefore call
// set itself without a deadlock, and it stays alive while it runs even if another thread replaces
// it. In turn, an old callback can still be running after set has returned.
void WakeHook::wake() const {
  std::shared_ptr<std::function<void()>> callback;
  {
    std::lock_guard lock(mutex_);
    callback = callback_;
  }
  // Both a null pointer and an empty function mean there is nobody to wake; calling an empty
  // std::function would throw.
  if (callback && *callback) (*callback)();
}

void Responder::send(net::FetchEvent part) const {
  (void)sender_.send(response_part(key_, number_, std::move(part)));
  // The wake-up follows the send, so that a loop woken by it finds the part already on the
  // channel.
  if (hook_) hook_->wake();
}

void Responder::finish(net::FetchEvent part) && {
  send(std::move(part));
  // The local takes over the sender and drops it on return. The responder is spent afterwards,
  // which is why finish can be called only on an rvalue.
  engine_event::EngineSender released = std::move(sender_);
  hook_.reset();
}

std::unique_ptr<RunningRequest> FetchNetworkStack::start(net::UrlRequest request, Responder responder) {
  // The receiver lives on the fetch thread and forwards every event, a
  // BodyWanted too (it asks the request's sender for the next piece); the
  // last event finishes the responder.
  const bool for_script = responder.key().queue == qel_core::services::kScriptQueue;
  // Shared state lets the callback empty the optional once the last part is out. The queue had to
  // be read from the key above, before the responder is moved away here.
  auto shared = std::make_shared<std::optional<Responder>>(std::move(responder));
  // The body's bytes on their way to the asker are bounded from the first
  // one the worker reads: `complete` gives them back as it hands each
  // Chunk on.
  net::FetchHandle handle = net::start_fetch(
      std::move(request),
      [shared](net::FetchEvent part) {
        // Any event that comes after End or Failed finds the optional empty and is ignored.
        if (!*shared) return;
        const bool last = std::holds_alternative<net::End>(part) || std::holds_alternative<net::Failed>(part);
        if (last) {
          std::move(**shared).finish(std::move(part));
          shared->reset();
        } else {
          (*shared)->send(std::move(part));
        }
      },
      net::agent(), net::FetchWorkers::process(), for_script ? kScriptUnreadInFlight : net::kUnreadInFlight);
  return std::make_unique<RunningFetch>(std::move(handle));
}

// Serves callers strictly by ticket, so a large read is not overtaken forever by small ones. With
// a limit of 100 and 80 held, a read of 30 waits (110 is too many), and a later read of 10 waits
// behind it although 90 would fit. Once the 80 are released the first holds 30, then the second
// brings the total to 40. The clamp to limit_ keeps an oversized wish from waiting for room that
// can never exist.
std::shared_ptr<void> AssetReadBudget::hold(uint64_t bytes) {
  bytes = std::min(bytes, limit_);
  std::unique_lock lock(mutex_);
  const uint64_t ticket = next_ticket_++;
  changed_.wait(lock, [&] { return serving_ == ticket && held_ + bytes <= limit_; });
  ++serving_;
  held_ += bytes;
  // The next ticket may be waiting only for its turn, not for bytes, so it must be woken here too.
  // All waiters are notified because just one of them has the ticket being served.
  changed_.notify_all();
  // The pointer is null but owns a deleter, which still runs when the last copy goes and returns
  // the bytes. Do not test it for null to learn whether something is held. The deleter captures
  // this, so the budget must outlive its holds.
  return std::shared_ptr<void>(nullptr, [this, bytes](void*) { release(bytes); });
}

void AssetReadBudget::release(uint64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    held_ -= bytes;
  }
  changed_.notify_all();
}

uint64_t AssetReadBudget::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

AssetReadBudget& asset_read_budget() {
  // Never destroyed: a hold may outlive static destruction.
  static AssetReadBudget* budget = new AssetReadBudget(kMaxAssetBytes);
  return *budget;
}

// Returns the bytes, or an error text as the other alternative. The URL must already begin with
// "asset:/", whose seven characters are cut off: "asset:/img/a%20b.png" becomes "img/a b.png". A
// null hold means a plain load that takes no share of the budget.
engine_event::AssetLoad FolderAssetSource::read(const std::string& asset_url, std::shared_ptr<void>* hold) {
  // The decoded path is checked again here, and the file is opened beneath
  // the folder, so that no "..", link or folder swapped in meanwhile leads
  // outside it; only a regular file is read (a pipe is never waited on).
  // A running package's files are served only as it signed them.
  const std::string relative =
      qel_core::url::percent_decode(std::string_view(asset_url).substr(kAssetScheme.size() + 1));
  const std::string missing = fmt::format(kNoSuchBundledFile, asset_url);
  if (!qel_core::access::check_relative_path(relative)) return missing;
  // The signed table is looked up by the normalised path. Without digests the iterator is a mere
  // placeholder, so each later use of it has to stay behind a check of digests_.
  const SignedDigests::const_iterator digest =
      digests_ ? digests_->find(std::filesystem::path(relative).lexically_normal().string()) : SignedDigests::const_iterator();
  if (digests_ && digest == digests_->end()) return missing;
  auto folder = os::files::open_dir(folder_.string());
  if (!folder) return missing;
  // Without O_NONBLOCK, opening a pipe for reading would block until a writer appears, before the
  // file type could be checked.
  auto fd = os::files::open_beneath(*folder, relative, O_RDONLY | O_NONBLOCK);
  if (!fd) return missing;
  struct stat info{};
  // The type and size come from the open descriptor, not from the path, so they describe the very
  // file that is read below.
  if (::fstat(fd->get(), &info) != 0 || !S_ISREG(info.st_mode)) return missing;
  // A package's file is read only when it has the size its package signed;
  // a shipped one up to kMaxAssetBytes. Read straight into the bytes served.
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  if (digests_ && size != digest->second.size) return fmt::format("{}: {}", asset_url, qel_core::access::kNotTheSignedFile);
  if (size > kMaxAssetBytes) return fmt::format(kAssetTooLarge, asset_url, size, kMaxAssetBytes);
  // A request's read holds its bytes before it reads them, and reads no
  // more than it holds (a file that grew since is refused as too large).
  if (hold) *hold = budget_.hold(size);
  // The read is capped at the signed size, at the size just held from the budget, or at
  // kMaxAssetBytes for a plain load, in that order of choice.
  auto bytes = os::files::read_regular_open_file(fd->get(), digests_ ? digest->second.size : hold ? size : kMaxAssetBytes);
  if (!bytes) {
    if (bytes.error().errno_value == EFBIG && digests_) return fmt::format("{}: {}", asset_url, qel_core::access::kNotTheSignedFile);
    return fmt::format(kAssetUnread, asset_url, bytes.error().message);
  }
  // The digest is checked over the bytes in memory that are then returned, so a change on disk
  // after the read cannot slip in between.
  if (digests_ && !qel_core::access::is_signed_bytes(*digests_, digest->first, *bytes)) {
    return fmt::format("{}: {}", asset_url, qel_core::access::kNotTheSignedFile);
  }
  return std::move(*bytes);
}

// network and assets may be null, and requests that need them then fail with a message. grants is
// dereferenced unchecked and must not be null.
RequestHost::RequestHost(engine_event::EngineSender sender, RuntimeHandleSource runtime, std::shared_ptr<WakeHook> wake_hook,
                         std::shared_ptr<const Grants> grants, std::shared_ptr<NetworkStack> network,
                         std::shared_ptr<AssetSource> assets)
    : engine_sender_(std::move(sender)),
      runtime_(std::move(runtime)),
      wake_hook_(std::move(wake_hook)),
      grants_(std::move(grants)),
      network_(std::move(network)),
      assets_(std::move(assets)) {}

// Puts a part made on the engine thread on the same channel as the others, so the asker gets it
// through complete and not from inside the submitting call.
void RequestHost::send_part(engine_event::RequestKey key, uint64_t number, net::FetchEvent part) {
  (void)engine_sender_.send(response_part(key, number, std::move(part)));
}

// Only a URL the grants do not allow comes back as a Refusal, and it leaves pending_ untouched.
// Everything that goes wrong with an asset URL is reported later as a Failed part, under the entry
// made for it.
std::optional<Refusal> RequestHost::submit_request(uint32_t queue, uint32_t id, net::UrlRequest request) {
  const engine_event::RequestKey key{queue, id};
  const std::string& url = request.url;
  // The match ignores case, so "ASSET:/a" counts. Index 6 is the byte right after the scheme; one
  // of the form 10xxxxxx is a UTF-8 continuation byte, and such a URL is not taken for an asset.
  const bool asset = url.size() >= kAssetScheme.size() &&
                     (url.size() == kAssetScheme.size() || (static_cast<unsigned char>(url[6]) & 0xC0) != 0x80) &&
                     iequals(std::string_view(url).substr(0, kAssetScheme.size()), kAssetScheme);
  if (asset) {
    // The scheme in its lower-case form, and the path without the query
    // and the fragment.
    const std::string_view rest = std::string_view(url).substr(kAssetScheme.size());
    std::string asset_url = std::string(kAssetScheme);
    // "ASSET:/a.png?v=2#top" ends up as "asset:/a.png"; with neither mark present, the whole rest
    // is kept.
    asset_url += rest.substr(0, rest.find_first_of("#?"));

    const uint64_t number = ++request_counter_;
    // The entry has to exist before any part is sent or delivered, since both deliver_asset_result
    // and complete look it up by key and number. Its handle is null because a blocking job cannot
    // be aborted from here.
    replace_pending(key, PendingRequest{std::nullopt, std::nullopt, nullptr, number, true});
    if (!is_asset_path(asset_url)) {
      send_part(key, number, net::Failed{fmt::format(fmt::runtime(kAssetPathRefusal), url)});
      return std::nullopt;
    }
    if (request.method != "GET" && request.method != "HEAD") {
      send_part(key, number, net::Failed{fmt::format(fmt::runtime(kAssetMethodRefusal), request.method, url)});
      return std::nullopt;
    }
    if (!assets_) {
      deliver_asset_result(queue, id, number, std::move(request), std::string(kNoAssetSource));
      return std::nullopt;
    }
    auto runtime = runtime_.take_handle();
    // Without a runtime the read cannot run, but assets_ is set, so deliver_asset_result still
    // asks it for a fallback URL before failing.
    if (!runtime) {
      deliver_asset_result(queue, id, number, std::move(request), std::string(kNoAssetSource));
      return std::nullopt;
    }
    (*runtime)->spawn_blocking([sender = engine_sender_, asset_url = std::move(asset_url),
                                request = std::move(request), source = assets_, hook = wake_hook_, key,
                                number]() mutable {
      // The job owns all it uses and does not capture the host, so it may finish after the request
      // or the host is gone. The hold travels with the result and is released if the result is
      // dropped.
      std::shared_ptr<void> hold;
      engine_event::AssetLoad result = source->load_for_request(asset_url, hold);
      auto load = std::make_unique<engine_event::AssetLoadResult>(
          engine_event::AssetLoadResult{std::move(result), std::move(request), key, number, std::move(hold)});
      (void)sender.send(engine_event::AssetRequest{std::move(load)});
      if (hook) hook->wake();
    });
    return std::nullopt;
  }

  // Every request goes out as parsed, http and https only, whatever the
  // grants; one that follows redirects is stored for them and sent as one
  // that follows none.
  std::optional<std::string> sent_url = qel_core::access::granted_http_url(*grants_, request.method, request.url);
  if (!sent_url) return network_refusal(request.method, request.url);
  request.url = std::move(*sent_url);
  if (request.follow_redirects) {
    // The copy is made in its own statement because the order in which arguments are evaluated is
    // unspecified, and the request is moved in the same call.
    net::UrlRequest to_send = copy_for_send(request);
    start_network_request(queue, id, std::move(to_send), std::move(request));
  } else {
    start_network_request(queue, id, std::move(request), std::nullopt);
  }
  return std::nullopt;
}

void RequestHost::start_network_request(uint32_t queue, uint32_t id, net::UrlRequest to_send,
                                        std::optional<net::UrlRequest> to_store) {
  const engine_event::RequestKey key{queue, id};
  const uint64_t number = ++request_counter_;
  std::unique_ptr<RunningRequest> handle;
  // The fetch may send parts before the entry below exists. That does no harm: they wait on the
  // channel, and complete runs on this same thread later.
  if (network_) handle = network_->start(std::move(to_send), Responder(engine_sender_, key, wake_hook_, number));
  replace_pending(key, PendingRequest{std::move(to_store), std::nullopt, std::move(handle), number, false});
  if (!network_) send_part(key, number, net::Failed{std::string(kNoNetworkStack)});
}

void RequestHost::replace_pending(engine_event::RequestKey key, PendingRequest entry) {
  std::optional<PendingRequest> replaced = insert_pending(key, std::move(entry));
  if (replaced && replaced->handle) replaced->handle->abort();
}

// Turns a load result into Head, Chunk and End parts, or into a fallback fetch or a Failed part.
// The entry stays in the table until complete sees the last part.
void RequestHost::deliver_asset_result(uint32_t queue, uint32_t id, uint64_t request_number, net::UrlRequest request,
                                       engine_event::AssetLoad result, std::shared_ptr<void> hold) {
  const engine_event::RequestKey key{queue, id};
  auto it = pending_.find(key);
  if (it == pending_.end() || it->second.request_number != request_number) return;  // cancelled or replaced

  if (const auto* error = std::get_if<std::string>(&result)) {
    if (assets_) {
      if (auto fallback = assets_->fallback_url(std::string(url_before_query(request.url)))) {
        pending_.erase(it);
        const std::string asked = request.url;
        net::UrlRequest fetched = std::move(request);
        fetched.url = std::move(*fallback);
        // Nothing is stored for redirects, so complete meets a 3xx answer to the fallback with
        // asset_url set and reports it as a failure.
        start_network_request(queue, id, std::move(fetched), std::nullopt);
        // start_network_request has just made a new entry without an asset URL, so it is added
        // here, before complete can handle any part of the fetch.
        if (auto entry = pending_.find(key); entry != pending_.end()) entry->second.asset_url = asked;
        return;
      }
    }
    send_part(key, request_number, net::Failed{*error});
    return;
  }
  auto& bytes = std::get<std::vector<uint8_t>>(result);
  net::Head head;
  head.status = 200;
  head.status_text = "OK";
  head.url = request.url;
  // Taken before the bytes are moved into the Chunk. A HEAD request gets the true length as well,
  // though no body follows.
  head.headers.emplace_back("content-length", std::to_string(bytes.size()));
  head.headers.emplace_back("content-type", std::string(qel_core::mime::for_asset_name(url_before_query(request.url))));
  send_part(key, request_number, std::move(head));
  if (request.method == "GET" && !bytes.empty()) {
    send_part(key, request_number, net::Chunk{std::move(bytes)});
    // Held while the bytes wait on the engine's channel.
    it->second.held = std::move(hold);
  }
  send_part(key, request_number, net::End{});
}

// An asset read already running is not stopped; its result finds no matching entry and is dropped.
void RequestHost::cancel_request(uint32_t queue, uint32_t id) { drop_pending(engine_event::RequestKey{queue, id}); }

// Does not abort: the running request passes to the caller along with the entry.
std::optional<PendingRequest> RequestHost::remove_pending(engine_event::RequestKey key) {
  auto it = pending_.find(key);
  if (it == pending_.end()) return std::nullopt;
  PendingRequest entry = std::move(it->second);
  pending_.erase(it);
  return entry;
}

// Returns the entry that was under the key, still running, and leaves it to the caller to abort
// it.
std::optional<PendingRequest> RequestHost::insert_pending(engine_event::RequestKey key, PendingRequest entry) {
  auto [it, inserted] = pending_.try_emplace(key);
  std::optional<PendingRequest> replaced;
  if (!inserted) replaced = std::move(it->second);
  it->second = std::move(entry);
  return replaced;
}

// The pointer holds until this entry is erased; adding other entries does not move it.
const PendingRequest* RequestHost::find_pending(engine_event::RequestKey key) const {
  auto it = pending_.find(key);
  return it == pending_.end() ? nullptr : &it->second;
}

RequestHost::~RequestHost() {
  for (auto& [key, entry] : pending_) {
    if (entry.handle) entry.handle->abort();
  }
}

RunningRequest* RequestHost::running(engine_event::RequestKey key) {
  auto it = pending_.find(key);
  return it == pending_.end() ? nullptr : it->second.handle.get();
}

// A piece for a key without a running request is dropped silently, as the request may have ended
// in the meantime.
void RequestHost::write_body(uint32_t queue, uint32_t id, std::vector<uint8_t> piece) {
  if (RunningRequest* r = running({queue, id})) r->write_body(std::move(piece));
}

void RequestHost::end_body(uint32_t queue, uint32_t id) {
  if (RunningRequest* r = running({queue, id})) r->end_body();
}

void RequestHost::set_paused(uint32_t queue, uint32_t id, bool paused) {
  if (RunningRequest* r = running({queue, id})) r->set_flow(paused ? 1 : 0);
}

void RequestHost::drop_pending(engine_event::RequestKey key) {
  auto entry = remove_pending(key);
  if (entry && entry->handle) entry->handle->abort();
}

void RequestHost::finish_asset_load(engine_event::AssetRequest result) {
  if (!result.load) return;
  engine_event::AssetLoadResult& load = *result.load;
  deliver_asset_result(load.key.queue, load.key.id, load.request_number, std::move(load.request),
                       std::move(load.result), std::move(load.hold));
}

// Gives the asker's next part, or nothing when the part is stale or a redirect was followed. The
// part is moved out of the answer, so the answer is spent after a delivery.
std::optional<Delivery> RequestHost::complete(engine_event::AssetResponse& answer) {
  const engine_event::RequestKey key = answer.key;
  auto it = pending_.find(key);
  if (it == pending_.end() || it->second.request_number != answer.request_number || !answer.part) {
    return std::nullopt;  // cancelled, replaced or redirected since
  }
  net::FetchEvent& part = *answer.part;
  net::Head* head = std::get_if<net::Head>(&part);
  if (head == nullptr) {
    // Chunks and BodyWanted pass; the last event ends the request. A
    // Chunk's bytes are the asker's from here, so the worker may read on.
    if (const auto* chunk = std::get_if<net::Chunk>(&part); chunk != nullptr && it->second.handle) {
      it->second.handle->body_taken(chunk->bytes.size());
    } else if (chunk != nullptr) {
      it->second.held.reset();
    }
    // The entry goes without an abort because its request has ended by itself; the iterator must
    // not be used after this.
    if (std::holds_alternative<net::End>(part) || std::holds_alternative<net::Failed>(part)) pending_.erase(it);
    return Delivery{std::move(part)};
  }

  PendingRequest& entry = it->second;
  if (entry.asset_url) {
    if (head->status < 200 || head->status > 299) {
      // The text is built before drop_pending, which destroys the entry that holds the asset URL.
      // A status of 404 for "asset:/a.png" reads "asset:/a.png: HTTP 404".
      std::string failure = fmt::format(fmt::runtime(kPathStatusFailure), *entry.asset_url, head->status);
      drop_pending(key);
      return Delivery{net::Failed{std::move(failure)}};
    }
    const bool typed =
        std::ranges::any_of(head->headers, [](const auto& h) { return iequals(h.first, "content-type"); });
    if (!typed) {
      head->headers.emplace_back("content-type",
                                 std::string(qel_core::mime::for_asset_name(url_before_query(*entry.asset_url))));
    }
  }
  if (!entry.stored_request) return Delivery{std::move(part)};

  net::redirects::Hop hop = net::redirects::next_hop(*entry.stored_request, entry.redirects, *head);
  if (std::holds_alternative<net::redirects::Deliver>(hop)) {
    head->redirected = entry.redirects != 0;
    return Delivery{std::move(part)};
  }
  if (auto* fail = std::get_if<net::redirects::Fail>(&hop)) {
    drop_pending(key);
    return Delivery{net::Failed{std::move(fail->message)}};
  }
  net::UrlRequest next = std::move(std::get<net::redirects::Follow>(hop).request);
  // Each hop is checked against the grants anew, so an allowed host cannot redirect a request to
  // one that is not.
  std::optional<std::string> url = qel_core::access::granted_http_url(*grants_, next.method, next.url);
  if (!url) {
    drop_pending(key);
    return Delivery{network_refusal(next.method, next.url)};
  }
  next.url = std::move(*url);
  // The count and the asset URL are saved first, because entry refers into the table and dangles
  // after drop_pending. What the old hop still sends carries the old number and is discarded.
  const uint64_t redirects = entry.redirects + 1;
  std::optional<std::string> asset_url = std::move(entry.asset_url);
  drop_pending(key);
  net::UrlRequest to_send = copy_for_send(next);
  start_network_request(key.queue, key.id, std::move(to_send), std::move(next));
  // The new entry starts with a count of 0, so the saved one is put back; after two hops it is 2,
  // and the final head is marked as redirected.
  if (auto again = pending_.find(key); again != pending_.end()) {
    again->second.redirects = redirects;
    again->second.asset_url = std::move(asset_url);
  }
  return std::nullopt;
}

std::string_view url_before_query(std::string_view url) { return url.substr(0, url.find('?')); }

bool same_header_name(std::string_view a, std::string_view b) { return iequals(a, b); }

// These two headers describe a body, which no longer fits once the method changes.
bool keep_on_method_change(std::string_view name) {
  return !iequals(name, "content-length") && !iequals(name, "content-type");
}

// Credentials meant for one origin must not reach another.
bool keep_across_origins(std::string_view name) {
  return !iequals(name, "authorization") && !iequals(name, "cookie") && !iequals(name, "proxy-authorization");
}

// With following switched off, the stack hands a 3xx head back, and complete can check the next
// hop before anything is sent to it.
net::UrlRequest copy_for_send(const net::UrlRequest& request) {
  net::UrlRequest copy = request;  // a streamed body copies as streamed, without its stream
  copy.follow_redirects = false;
  return copy;
}

Refusal network_refusal(std::string_view method, std::string_view url) {
  const std::string hint = qel_core::access::network_host_hint(url, "network");
  return Refusal{fmt::format(fmt::runtime(kNetworkRefusal), method, url, hint), std::string(url)};
}

bool is_asset_path(std::string_view url) {
  // The length test comes first, so a bare "asset:" of six characters never has index 6 read. The
  // scheme itself is not compared here; submit_request passes a URL it has already put into the
  // lower-case form.
  if (url.size() < 7 || url[6] != '/') return false;
  return qel_core::access::check_url_relative_path(url.substr(7)).has_value();
}

}  // namespace qel_engine
