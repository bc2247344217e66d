// The traffic between the script and the embedding application: the
// script's view of the host channel, and the answers and events that come
// back as engine messages.
#include <utility>

#include "qel_engine/engine/engine.h"
#include "qel_util/log.h"

namespace qel_engine::engine {

namespace host = qel_js::host;

namespace {

class ScriptChannel final : public qel_js::host_channel::Channel {
 public:
  ScriptChannel(EngineState& state, std::optional<Capabilities> capabilities)
      : state_(state), capabilities_(std::move(capabilities)) {}

  bool is_available() override { return state_.host_channel && state_.host_channel->available(); }
  std::optional<qel_util::JsonValue> params() override {
    if (!state_.host_channel) return std::nullopt;
    return state_.host_channel->params();
  }
  std::optional<std::string> call(uint64_t id, std::string name, qel_util::JsonValue payload) override {
    if (!state_.host_channel) return std::string(qel_js::host_channel::kNoHost);
    return state_.host_channel->call(id, std::move(name), std::move(payload));
  }
  void post(std::string name, qel_util::JsonValue payload) override {
    if (state_.host_channel) state_.host_channel->post(std::move(name), std::move(payload));
  }
  bool grants(std::string_view name) override { return !capabilities_ || manifest::host_allows(*capabilities_, name); }

 private:
  EngineState& state_;
  std::optional<Capabilities> capabilities_;
};

}  // namespace

std::shared_ptr<qel_js::host_channel::Channel> script_channel(EngineState& state,
                                                              std::optional<Capabilities> capabilities) {
  return std::make_shared<ScriptChannel>(state, std::move(capabilities));
}

void deliver_host_reply(EngineState& state, uint64_t call_id, qel_core::engine_event::HostResult result) {
  if (!state.host || !state.host->context.borrow()->has_value()) return;
  qel_js::host_channel::Reply reply = qel_util::JsonValue{};
  if (auto* text = std::get_if<std::string>(&result)) {
    reply = qel_js::binding_error::BindingError{qel_js::binding_error::ErrorClass::Error, std::move(*text),
                                                {{"code", qel_js::host_channel::kHostErrorCode}}};
  } else {
    reply = std::move(std::get<qel_util::JsonValue>(result));
  }
  // A refused entry (the script stopped) drops the reply.
  host::enter_js(*state.host,
                 [&](JSContext* ctx) { qel_js::host_channel::deliver_reply(ctx, call_id, std::move(reply)); });
}

void deliver_host_event(EngineState& state, std::string name, qel_util::JsonValue payload) {
  if (!state.host || !state.host->context.borrow()->has_value()) return;
  host::enter_js(*state.host, [&](JSContext* ctx) {
    qel_js::host_channel::deliver_host_event(ctx, {std::move(name), std::move(payload)});
  });
}

}  // namespace qel_engine::engine
