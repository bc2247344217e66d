#include "qel_platform_windows/image/web_loader.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "qel_core/access/capabilities.h"
#include "qel_core/access/denied_message.h"
#include "qel_engine/net/fetch.h"
#include "qel_engine/manifest_readers.h"
#include "qel_engine/net/redirects.h"

namespace qel_platform_windows::image {
namespace {

namespace loader = qel_core::image;
namespace net = qel_engine::net;

// The refusal of a web image the grants do not reach: the engine's text
// for the same source.
std::string refusal(std::string_view url) { return qel_core::access::file_source_denied_message(kImageWords, url); }

// One web load, shared by its requests' threads and the cancel action. A
// redirect starts a new request for the next hop (each hop under the
// grant); the parts of an earlier hop that still arrive are dropped.
struct Transfer : std::enable_shared_from_this<Transfer> {
  std::string uri;
  std::shared_ptr<const qel_core::access::GrantScope> grants;
  loader::ProgressSink progress;
  std::mutex mutex;
  // Guarded by mutex:
  loader::LoadCompletion done;  // taken by the end, a failure or the cancel
  std::optional<net::FetchHandle> request;
  bool aborted = false;
  std::atomic<bool> ended{false};
  // The hop whose parts count.
  std::atomic<uint64_t> hop{0};
  // The current hop's thread only:
  net::UrlRequest sent;
  std::vector<uint8_t> bytes;
  uint64_t total = 0;

  // Ends the load once: with `result` (unless cancelled), the transfer
  // aborted when it ends early.
  void finish(std::optional<loader::LoadResult> result, bool abort) {
    loader::LoadCompletion completion;
    std::optional<net::FetchHandle> stop;
    ended = true;
    {
      std::lock_guard lock(mutex);
      completion = std::exchange(done, nullptr);
      if (abort && !aborted) {
        aborted = true;
        stop = std::exchange(request, std::nullopt);
      }
    }
    if (stop) std::move(*stop).cancel();
    if (completion && result) completion(std::move(*result));
  }

  // Sends `next` as hop `number`; the hop before it is aborted.
  void start(net::UrlRequest next, uint64_t number) {
    sent = next;
    hop = number;
    std::weak_ptr<Transfer> self = weak_from_this();
    net::FetchHandle handle = net::start_fetch(std::move(next), [self, number](net::FetchEvent part) {
      if (auto transfer = self.lock()) transfer->on_part(number, std::move(part));
    });
    std::optional<net::FetchHandle> previous;
    {
      std::lock_guard lock(mutex);
      if (aborted) {
        previous.emplace(std::move(handle));  // cancelled meanwhile
      } else {
        previous = std::exchange(request, std::move(handle));
      }
    }
    if (previous) std::move(*previous).cancel();
  }

  void on_part(uint64_t number, net::FetchEvent part) {
    if (ended || number != hop) return;  // ended early or an earlier hop: dropped
    if (const auto* head = std::get_if<net::Head>(&part)) {
      net::redirects::Hop next = net::redirects::next_hop(sent, number, *head);
      if (auto* fail = std::get_if<net::redirects::Fail>(&next)) {
        finish(std::unexpected(std::move(fail->message)), true);
        return;
      }
      if (auto* follow = std::get_if<net::redirects::Follow>(&next)) {
        std::optional<std::string> url = qel_core::access::granted_http_url(*grants, "GET", follow->request.url);
        if (!url) {
          finish(std::unexpected(refusal(follow->request.url)), true);
          return;
        }
        follow->request.url = std::move(*url);
        start(std::move(follow->request), number + 1);
        return;
      }
      if (head->status < 200 || head->status > 299) {
        finish(std::unexpected(fmt::format(fmt::runtime(kHttpStatus), head->status, uri)), true);
        return;
      }
      for (const auto& [name, value] : head->headers) {
        if (qel_engine::manifest::ascii_lower(name) != "content-length") continue;
        total = std::strtoull(value.c_str(), nullptr, 10);
      }
    } else if (auto* body = std::get_if<net::Chunk>(&part)) {
      if (bytes.size() + body->bytes.size() > kMaxWebImageBytes) {
        finish(std::unexpected(fmt::format(fmt::runtime(kWebImageTooLarge), uri, kMaxWebImageBytes >> 20)), true);
        return;
      }
      bytes.insert(bytes.end(), body->bytes.begin(), body->bytes.end());
      if (progress && *progress) (*progress)(bytes.size(), std::max<uint64_t>(total, bytes.size()));
    } else if (std::holds_alternative<net::End>(part)) {
      finish(std::make_shared<const std::vector<uint8_t>>(std::move(bytes)), false);
    } else if (const auto* error = std::get_if<net::Failed>(&part)) {
      finish(std::unexpected(error->message), false);
    }
  }
};

class FetchLoader final : public loader::WebLoader {
 public:
  explicit FetchLoader(qel_core::access::SharedGrants grants)
      : grants_(grants ? std::move(grants) : std::make_shared<const qel_core::access::GrantScope>()) {}

  std::move_only_function<void()> load(const std::string& uri, loader::ProgressSink progress,
                                       loader::LoadCompletion done) override {
    std::optional<std::string> url = qel_core::access::granted_http_url(*grants_, "GET", uri);
    if (!url) {
      done(std::unexpected(refusal(uri)));
      return {};
    }
    auto transfer = std::make_shared<Transfer>();
    transfer->uri = uri;
    transfer->grants = grants_;
    transfer->progress = std::move(progress);
    transfer->done = std::move(done);
    transfer->start(net::UrlRequest{"GET", std::move(*url), {}, {}, /*follow_redirects=*/false, false}, 0);
    return [transfer] { transfer->finish(std::nullopt, true); };
  }

 private:
  const std::shared_ptr<const qel_core::access::GrantScope> grants_;
};

}  // namespace

std::shared_ptr<loader::WebLoader> make_web_loader(qel_core::access::SharedGrants grants) {
  return std::make_shared<FetchLoader>(std::move(grants));
}

}  // namespace qel_platform_windows::image
