// The record a host-service call (desktop, files, processes, network,
// storage, sound, images) takes along before it starts. A service-specific
// callback fills it and it is boxed as the pending operation; every service
// releases it the same way, in one fixed order, when the request completes
// or is abandoned. Shared parts are freed only with their last reference.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "qel_util/rc.h"

namespace qel_core::element::host_request {

struct IdSet : qel_util::RcCounted {
  std::unordered_set<uint32_t> ids;
};
struct Callback : qel_util::RcCounted {
  explicit Callback(std::function<void()> f = {}) : fn(std::move(f)) {}
  std::function<void()> fn;
};
struct Registrations : qel_util::RcCounted {
  std::vector<qel_util::Rc<Callback>> callbacks;
};
struct TextPair : qel_util::RcCounted {
  std::string first;
  std::string second;
};

using Arguments = std::variant<std::monostate, std::string, std::vector<std::string>>;
// Atomically counted handles whose types belong to the services.
using SharedHandle = std::shared_ptr<const void>;

class HostRequest {
 public:
  HostRequest() = default;
  HostRequest(HostRequest&&) = default;
  HostRequest& operator=(HostRequest&&) = delete;
  ~HostRequest() { release(); }

  std::array<std::string, 4> texts;
  Arguments arguments;
  SharedHandle engine;
  qel_util::Rc<IdSet> ids;
  qel_util::Rc<Registrations> registrations;
  qel_util::Rc<TextPair> text_pair;
  qel_util::Rc<Callback> callback;
  std::array<SharedHandle, 3> dynamic;
  SharedHandle extra_dynamic;
  std::shared_ptr<const std::string> shared_text;
  uint64_t value = 0;

 private:
  // The fixed release order of every service.
  void release() {
    engine.reset();
    std::string().swap(texts[0]);
    arguments = std::monostate{};
    for (size_t i = 1; i < texts.size(); ++i) std::string().swap(texts[i]);
    ids.reset();
    registrations.reset();
    callback.reset();
    for (SharedHandle& h : dynamic) h.reset();
    extra_dynamic.reset();
    text_pair.reset();
    shared_text.reset();
  }
};

}  // namespace qel_core::element::host_request
