// Requests of native components for script work: render a value into a
// render slot of the component's element (and withdraw it), deliver a
// native event or a children notice to the element's `onNativeEvent`
// handler, and render placeholder rows that came into view.
//
// The core queues them among its records for the script (`ScriptEvent`);
// the delivery step hands each one, in queue order, to the script host,
// which handles it in a script entry of its own. Dropping a request
// releases what it holds.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "qel_core/records/node_id.h"
#include "qel_core/reactive/component_event.h"
#include "qel_util/json.h"

namespace qel_core::component_requests {

// A value a component hands the script. `convert` gives the value's data,
// or the message of why it cannot; an exception thrown by it counts as a
// panic of the conversion (its text is reported).
class NativeValue {
 public:
  virtual ~NativeValue() = default;
  // Whether the script spreads the value into the slot's props.
  virtual bool spread() const = 0;
  virtual std::expected<qel_util::JsonValue, std::string> convert() const = 0;
};

// A reference to the script function that renders a slot. The script host
// makes the ones that name a function; any other reference names none.
class RenderReference {
 public:
  virtual ~RenderReference() = default;
};

// An event a component sends the script (the box the reactive runtime
// queues).
using NativeEventBox = reactive::ComponentEventBox;

// A value given as JSON.
class JsonValueBox final : public NativeValue {
 public:
  explicit JsonValueBox(qel_util::JsonValue value, bool spread = false)
      : value_(std::move(value)), spread_(spread) {}
  bool spread() const override { return spread_; }
  std::expected<qel_util::JsonValue, std::string> convert() const override { return value_; }

 private:
  qel_util::JsonValue value_;
  bool spread_;
};

// An event whose data is JSON.
class JsonEventBox final : public NativeEventBox {
 public:
  JsonEventBox(std::string name, qel_util::JsonValue data) : name_(std::move(name)), data_(std::move(data)) {}
  std::string_view name() const override { return name_; }
  std::expected<qel_util::JsonValue, std::string> take() override { return std::move(data_); }

 private:
  std::string name_;
  qel_util::JsonValue data_;
};

// Renders `value` into the slot (prop, key) of the element `host`, through
// the render function `render` names; without one, the script hears a
// "$render" event instead.
struct Render {
  records::NodeId host = 0;
  std::string_view prop;  // static text
  std::shared_ptr<const std::string> key;
  std::shared_ptr<const NativeValue> value;
  std::shared_ptr<const RenderReference> render;
};

// Withdraws the slot (prop, key) of `host`.
struct Unrender {
  records::NodeId host = 0;
  std::string_view prop;  // static text
  std::shared_ptr<const std::string> key;
};

struct NativeEvent {
  records::NodeId host = 0;
  std::unique_ptr<NativeEventBox> event;
};

// Whether the component's element has children now.
struct ChildrenNotice {
  records::NodeId host = 0;
  bool present = false;
};

// Placeholder rows to render, by their node ids.
struct RenderRows {
  std::vector<records::NodeId> ids;
};

using Request = std::variant<Render, Unrender, NativeEvent, ChildrenNotice, RenderRows>;

}  // namespace qel_core::component_requests
