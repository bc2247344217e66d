// Render slots a component fills through a script render function prop
// (a pager's items, a slider's thumbs).
//
// The script renders; the component asks and places. `show` takes the
// slot's use and hands the script the slot's value (a JSON record) as a
// render request; a value equal to the last one sent sends nothing, and a
// changed value withdraws the script's render and asks for a new one, so the
// render function runs again only for a slot whose record changed. The
// script puts the rendered content into a wrapper element named after the
// slot (`component_requests::render_slot_name`) on the component's element; the
// runtime reports its arrival through `filled`, and the slot's `content`
// element then places it. `hide` gives the use back: the key waits on the
// thread's pending-release list, and the frame update's hand-back withdraws
// the script's render only when the key is still unused then, so a slot
// hidden and shown again within a turn keeps its render.
// Engine thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "qel_core/components/flow/element_builder.h"
#include "qel_core/components/flow/render_cache.h"
#include "qel_core/reactive/component_event.h"
#include "qel_core/reactive/reactive.h"
#include "qel_util/json.h"

namespace qel_core::components::inline flow {

// The name a render slot's content goes by: the prop name, U+001F, then the
// slot key. The script names its wrapper element so, and the component
// places the wrapper through a slot outlet of the same name.
std::string render_slot_name(std::string_view prop, std::string_view key);
// Whether `name` names a render slot (it holds U+001F).
bool is_render_slot_name(std::string_view name);

// A render slot request as a component queues it among its events, so it
// reaches the script in order with them; the delivery step turns it into
// the script's render or withdrawal record.
class RenderRequestBox final : public reactive::ComponentEventBox {
 public:
  RenderRequestBox(bool withdraw, uint32_t host, std::string_view prop, std::string key, qel_util::JsonValue value)
      : withdraw(withdraw), host(host), prop(prop), key(std::move(key)), value(std::move(value)) {}
  std::string_view name() const override { return {}; }
  std::expected<qel_util::JsonValue, std::string> take() override { return qel_util::JsonValue(); }

  bool withdraw = false;
  uint32_t host = 0;
  std::string_view prop;  // lives for the whole run
  std::string key;
  qel_util::JsonValue value;  // a render's value
};

// Lives in a counted handle (`qel_util::Rc`): a queued key holds it until
// the hand-back.
class ScriptRenderSlots final : public ReleaseReceiver {
 public:
  // `host` is the component's element (its instance id); `prop` names the
  // render prop and lives for the whole run.
  ScriptRenderSlots(uint32_t host, std::string_view prop) : host_(host), prop_(prop) {}

  // The content element of slot `key`: a flow that places the script's
  // render once it arrived, and nothing before. Made under the current
  // owner (the view's), which the flow's signal belongs to.
  ElementBuilder content(std::string_view key);
  // Takes the slot's use when it has none, and asks for a render of
  // `value` unless it equals the last value sent for a slot still
  // rendered (a changed value replaces that render).
  void show(std::string_view key, qel_util::JsonValue value);
  // Gives the slot's use back (nothing when it had none).
  void hide(std::string_view key);
  // The frame update's hand-back: a slot still unused is withdrawn from
  // the script and forgotten.
  void release(const StrRef& key) override;
  // The runtime's report that the script's wrapper of slot `name` (a render
  // slot name) is on the component's element.
  void filled(std::string_view name);

  std::string_view prop() const { return prop_; }
  // The render requests sent so far.
  uint64_t requests_sent() const { return requests_sent_; }
  bool in_use(std::string_view key) const;

 private:
  struct Slot {
    bool used = false;
    std::optional<qel_util::JsonValue> sent;  // none: the script holds no render
    // Whether the script's render is on the element; its signal, made by
    // the latest `content`, starts from it.
    bool arrived_now = false;
    reactive::ReactiveHandle arrived{reactive::kNone, 0};
  };
  void set_arrived(Slot& slot, bool arrived);

  uint32_t host_;
  std::string_view prop_;
  std::unordered_map<std::string, Slot> slots_;
  uint64_t requests_sent_ = 0;
};

}  // namespace qel_core::components::flow
