// The engine's table of outstanding URL requests.
//
// `asset:` URLs are read from the engine's AssetSource on a blocking job of
// the task runtime and answered with a synthetic response; other URLs go to
// the NetworkStack (one "qel-fetch" thread each) once the application's
// network grants allow them: http and https URLs only, sent as parsed.
// Every answer part arrives on the engine's own channel (an AssetResponse,
// or an AssetRequest for an asset load result), followed by a wake-up of
// the engine loop, and is handed back to the host by the core (`complete`),
// which drops parts of requests cancelled or replaced since, follows
// redirects itself (each hop under the network grant; the stack follows
// none) and ends the request with its last part. Engine thread only.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "qel_core/access/capabilities.h"
#include "qel_engine/bundle.h"
#include "qel_core/messages/engine_event.h"
#include "qel_core/net/request_link.h"
#include "qel_engine/manifest_readers.h"
#include "qel_engine/net/fetch.h"
#include "qel_engine/tasks.h"

namespace qel_engine {

namespace engine_event = qel_core::messages;

inline constexpr std::string_view kAssetScheme = "asset:";
inline constexpr std::string_view kAssetPathRefusal = "{}: bundled files are named by a path inside the app's files";
inline constexpr std::string_view kAssetMethodRefusal = "{} {}: bundled files are read with GET";
inline constexpr std::string_view kNoAssetSource = "this host cannot load assets";
inline constexpr std::string_view kNoNetworkStack = "this host has no network stack";
inline constexpr std::string_view kNetworkRefusal = "fetch {} {} is not granted: {}";
inline constexpr std::string_view kPathStatusFailure = "{}: HTTP {}";

// Wakes the engine loop after a background thread sent it an event.
class WakeHook {
 public:
  void set(std::shared_ptr<std::function<void()>> callback);
  void wake() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<std::function<void()>> callback_;  // guarded by mutex_
};

// How the network stack answers one request.
class Responder {
 public:
  Responder(engine_event::EngineSender sender, engine_event::RequestKey key, std::shared_ptr<WakeHook> hook, uint64_t number)
      : sender_(std::move(sender)), key_(key), hook_(std::move(hook)), number_(number) {}
  // The request the parts answer.
  engine_event::RequestKey key() const { return key_; }
  // Sends a part (an AssetResponse) and wakes the engine.
  void send(net::FetchEvent part) const;
  // The last part: sends it and lets go of the sender and the hook.
  void finish(net::FetchEvent part) &&;

 private:
  engine_event::EngineSender sender_;
  engine_event::RequestKey key_;
  std::shared_ptr<WakeHook> hook_;
  uint64_t number_;
};

// A running request, as its stack started it.
class RunningRequest {
 public:
  virtual ~RunningRequest() = default;
  virtual void write_body(std::vector<uint8_t> chunk) = 0;
  virtual void end_body() = 0;
  virtual void set_flow(uint8_t value) = 0;
  // The asker now has `bytes` more of the response body.
  virtual void body_taken(size_t bytes) = 0;
  virtual void abort() = 0;
};

class NetworkStack {
 public:
  virtual ~NetworkStack() = default;
  virtual std::unique_ptr<RunningRequest> start(net::UrlRequest request, Responder responder) = 0;
};

// The bound on a script fetch's body bytes on their way to the script
// (FetchControl::limit_unread), smaller than the others' kUnreadInFlight:
// the script's stream holds up to its own mark (1 MiB) before it pauses the
// fetch, and bytes already on their way land in it too, so an engine busy
// as a fast body comes leaves an unread body holding about that mark
// rather than the mark and kUnreadInFlight more.
inline constexpr size_t kScriptUnreadInFlight = size_t{1} << 20;

// The runner's stack: one "qel-fetch" thread per request on libcurl.
class FetchNetworkStack final : public NetworkStack {
 public:
  std::unique_ptr<RunningRequest> start(net::UrlRequest request, Responder responder) override;
};

// The bytes that asset reads for requests hold at once, across the runner:
// a read takes its file's size before it reads a byte and keeps it until
// the engine hands the bytes to the asker (or the request goes), so that
// N fetches of a large file at once never hold N copies. A read that would
// pass the budget waits, in the order the reads asked, until the earlier
// ones are handed on: each file fits alone (kMaxAssetBytes), so fetches
// that would each succeed also succeed when a script makes them together,
// rather than failing by when they happened to run.
class AssetReadBudget {
 public:
  explicit AssetReadBudget(uint64_t limit) : limit_(limit) {}
  AssetReadBudget(const AssetReadBudget&) = delete;
  AssetReadBudget& operator=(const AssetReadBudget&) = delete;
  // Waits until `bytes` (at most the limit) fit beside what is held, then
  // holds them until the answer goes. Blocking jobs only.
  std::shared_ptr<void> hold(uint64_t bytes);
  uint64_t held() const;

 private:
  void release(uint64_t bytes);

  const uint64_t limit_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t held_ = 0;         // guarded by mutex_
  uint64_t next_ticket_ = 0;  // guarded by mutex_
  uint64_t serving_ = 0;      // guarded by mutex_
};

class AssetSource {
 public:
  virtual ~AssetSource() = default;
  // Runs on a blocking job of the task runtime.
  virtual engine_event::AssetLoad load(const std::string& asset_url) = 0;
  // The same for a request, whose answer keeps `hold` (the bytes' share of
  // the runner's budget, when the source takes one) until it is handed on.
  virtual engine_event::AssetLoad load_for_request(const std::string& asset_url, std::shared_ptr<void>& hold) {
    (void)hold;
    return load(asset_url);
  }
  // A URL from which the asset can be fetched instead (engine thread).
  virtual std::optional<std::string> fallback_url(const std::string& asset_url) = 0;
};

inline constexpr const char* kNoSuchBundledFile = "{}: no such bundled file";
// The largest bundled file a request reads whole, and what all asset
// reads for requests hold at once (asset_read_budget).
inline constexpr uint64_t kMaxAssetBytes = uint64_t{1} << 30;

// The runner's budget: kMaxAssetBytes.
AssetReadBudget& asset_read_budget();
inline constexpr const char* kAssetTooLarge = "{}: the bundled file has {} bytes, more than the {} a request reads";
inline constexpr const char* kAssetUnread = "{}: the bundled file cannot be read: {}";

// Assets as files of a folder: "asset:/img/a.png" is <folder>/img/a.png.
// With signed digests (a package's extracted folder), a file is served only
// when its path is the package's and the bytes read have the signed
// SHA-256, each time it is read: a file changed on the disk during the run
// is refused, never served under the package's name.
class FolderAssetSource final : public AssetSource {
 public:
  explicit FolderAssetSource(std::filesystem::path folder, std::shared_ptr<const SignedDigests> digests = nullptr,
                             AssetReadBudget& budget = asset_read_budget())
      : folder_(std::move(folder)), digests_(std::move(digests)), budget_(budget) {}
  engine_event::AssetLoad load(const std::string& asset_url) override { return read(asset_url, nullptr); }
  // A request's read holds the file's size of the budget before it reads.
  engine_event::AssetLoad load_for_request(const std::string& asset_url, std::shared_ptr<void>& hold) override {
    return read(asset_url, &hold);
  }
  std::optional<std::string> fallback_url(const std::string&) override { return std::nullopt; }

 private:
  engine_event::AssetLoad read(const std::string& asset_url, std::shared_ptr<void>* hold);

  std::filesystem::path folder_;
  std::shared_ptr<const SignedDigests> digests_;
  AssetReadBudget& budget_;
};

// The application's grants and the optional second set that narrows them.
using Grants = qel_core::access::GrantScope;

struct PendingRequest {
  // The request to re-issue at a redirect (its URL the one last asked);
  // none: a redirect answer goes to the asker as it is.
  std::optional<net::UrlRequest> stored_request;
  // The asset URL a fallback fetch answers for: the answer must have a 2xx
  // status, its failures name the asset, and a missing content type is
  // derived from the asset's path.
  std::optional<std::string> asset_url;
  std::unique_ptr<RunningRequest> handle;  // null: the inert handle of an asset request
  uint64_t request_number = 0;
  bool is_asset = false;
  // Redirects followed so far.
  uint64_t redirects = 0;
  // An asset's share of the read budget, from its answer until `complete`
  // hands its bytes on.
  std::shared_ptr<void> held;
};

using Refusal = qel_core::net::Refusal;
using Delivery = qel_core::net::Delivery;

class RequestHost final : public qel_core::net::RequestLink {
 public:
  RequestHost(engine_event::EngineSender sender, RuntimeHandleSource runtime, std::shared_ptr<WakeHook> wake_hook,
              std::shared_ptr<const Grants> grants, std::shared_ptr<NetworkStack> network,
              std::shared_ptr<AssetSource> assets);
  // Stops every request still in flight.
  ~RequestHost() override;
  RequestHost(const RequestHost&) = delete;
  RequestHost& operator=(const RequestHost&) = delete;

  std::optional<Refusal> submit_request(uint32_t queue, uint32_t id, net::UrlRequest request) override;
  void start_network_request(uint32_t queue, uint32_t id, net::UrlRequest to_send,
                             std::optional<net::UrlRequest> to_store);
  void deliver_asset_result(uint32_t queue, uint32_t id, uint64_t request_number, net::UrlRequest request,
                            engine_event::AssetLoad result, std::shared_ptr<void> hold = nullptr);
  void cancel_request(uint32_t queue, uint32_t id) override;
  void write_body(uint32_t queue, uint32_t id, std::vector<uint8_t> piece) override;
  void end_body(uint32_t queue, uint32_t id) override;
  void set_paused(uint32_t queue, uint32_t id, bool paused) override;

  // The core's handling of an answer part: the part of the request in
  // flight under its key and number (others are dropped), checked for an
  // asset's fallback, and a redirect followed under the network grant.
  std::optional<Delivery> complete(engine_event::AssetResponse& answer) override;
  void finish_asset_load(engine_event::AssetRequest result) override;
  bool requests_pending() const override { return !pending_.empty(); }

  std::optional<PendingRequest> remove_pending(engine_event::RequestKey key);
  std::optional<PendingRequest> insert_pending(engine_event::RequestKey key, PendingRequest entry);
  const PendingRequest* find_pending(engine_event::RequestKey key) const;
  uint64_t request_counter() const { return request_counter_; }

 private:
  void send_part(engine_event::RequestKey key, uint64_t number, net::FetchEvent part);
  // The running request under the key; null for none (or an asset's).
  RunningRequest* running(engine_event::RequestKey key);
  // Removes the entry and stops its running request.
  void drop_pending(engine_event::RequestKey key);
  // Enters the request under its key; one it replaces is stopped.
  void replace_pending(engine_event::RequestKey key, PendingRequest entry);

  engine_event::EngineSender engine_sender_;
  RuntimeHandleSource runtime_;
  std::shared_ptr<WakeHook> wake_hook_;
  std::unordered_map<engine_event::RequestKey, PendingRequest, engine_event::RequestKeyHash> pending_;
  std::shared_ptr<const Grants> grants_;
  std::shared_ptr<NetworkStack> network_;
  uint64_t request_counter_ = 0;
  std::shared_ptr<AssetSource> assets_;
};

// Helpers of the per-turn driver's redirect and response steps.
std::string_view url_before_query(std::string_view url);
// Header names compare ignoring ASCII case.
bool same_header_name(std::string_view a, std::string_view b);
bool keep_on_method_change(std::string_view header_name);
bool keep_across_origins(std::string_view header_name);
net::UrlRequest copy_for_send(const net::UrlRequest& request);
Refusal network_refusal(std::string_view method, std::string_view url);

// "asset:/" followed by a path that passes the asset-path check once
// percent-decoded (non-empty segments, none "." or "..", no NUL, ":" or
// "\"), without the escapes %2f, %5c, %00, %3a.
bool is_asset_path(std::string_view url);

}  // namespace qel_engine
