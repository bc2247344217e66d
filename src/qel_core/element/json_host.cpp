/*
 * Answers script-value questions from a growing list of JSON nodes. Reads go through `json_at`,
 * which finds the tree behind a handle, and navigation ends in `push_node`, which appends a copy;
 * the list and entry readers combine these steps with `to_scalar`. Appending may move the list's
 * storage, so a pointer from `json_at` holds only until the next push, while a handle stays usable
 * for the host's life. A value of the wrong type is usually answered with none, an undefined node
 * or an empty list, and errors are kept for operations this host cannot perform.
 */
#include "qel_core/element/json_host.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "qel_core/style/computed_style.h"
#include "qel_core/style/style_object.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"

namespace qel_core::element {

namespace {

using qel_util::JsonValue;
using qel_util::json::JsonArray;
using qel_util::json::JsonNumber;
using qel_util::json::JsonObject;

// A callback handle whose only operation does nothing.
struct InertCallback final : CallbackHandle {
  void call() override {}
};

// Flattens nested arrays depth first, so style objects are applied in the order they are written:
// in `[A, [B, C]]` A comes first, then B, then C. Anything that is neither an array nor an object
// is passed over, which lets a list contain null or false. A rejected property is logged and the
// rest still apply.
void apply_style_value(const JsonValue& value, style::StyleEntries& entries, style::ComputedStyle& scratch) {
  if (const JsonArray* array = value.as_array()) {
    for (const JsonValue& element : *array) apply_style_value(element, entries, scratch);
    return;
  }
  const JsonObject* object = value.as_object();
  if (object == nullptr) return;
  for (const auto& [key, entry] : *object) {
    style::StyleInput input;
    if (const JsonNumber* number = entry.as_number()) {
      input = style::StyleInput::num(static_cast<float>(number->as_f64()));
    } else if (const std::string* text = entry.as_string()) {
      input = style::StyleInput::str(*text);
    } else if (entry.is_null()) {
      input = style::StyleInput::null();
    } else {
      // Booleans, arrays and objects are no style input and are skipped without a warning.
      continue;
    }
    switch (style::apply_object_property(entries, scratch, key, input)) {
      case style::StyleObjectOutcome::Unsupported:
        QEL_WARN(kJsonHostLogTarget, fmt::runtime(style::kUnsupportedStyleProperty), key);
        break;
      case style::StyleObjectOutcome::Invalid:
        // Checked first so that the readable form of the input is built only when the warning will
        // be written.
        if (qel_util::log::would_log(qel_util::log::Level::Warn, kJsonHostLogTarget)) {
          QEL_WARN(kJsonHostLogTarget, fmt::runtime(style::kInvalidStyleValue), key, style::debug_form(input));
        }
        break;
      case style::StyleObjectOutcome::Handled: break;
    }
  }
}

}  // namespace

JsonHost::~JsonHost() {
  // Each node is moved into a call that ends its life, so trees and closure references go in list
  // order; `clear` then removes the emptied slots.
  for (JsonHostNode& node : nodes_) drop_node(std::move(node));
  nodes_.clear();
}

// The flag is raised around the append, so a nested access that checks it is stopped instead of
// seeing a list in mid-change. The handle is the index after the append: with three nodes present,
// the new one gets 3.
HostValue push_node(JsonHost& host, JsonHostNode node) {
  if (host.borrowed_) qel_util::invariant_stop(kJsonHostBorrowed);
  host.borrowed_ = true;
  host.nodes_.push_back(std::move(node));
  host.borrowed_ = false;
  return HostValue{host.nodes_.size() - 1, 0};
}

// The by-value parameter does the work: it is destroyed when the call ends. The cast only marks it
// as used.
void drop_node(JsonHostNode node) { (void)node; }

JsonHostNode JsonHost::get_node(HostValue v) const {
  if (borrowed_) qel_util::invariant_stop(kJsonHostBorrowed);
  // A handle this host did not hand out is a broken invariant.
  return nodes_.at(v.word0);
}

// The pointer leads into `nodes_` and must not be kept across a call that may append. An index
// outside the list throws from `at`.
const JsonValue* JsonHost::json_at(HostValue v) const {
  if (borrowed_) qel_util::invariant_stop(kJsonHostBorrowed);
  return std::get_if<JsonValue>(&nodes_.at(v.word0));
}

ValueKind JsonHost::kind(HostValue v) {
  const JsonHostNode& node = nodes_.at(v.word0);
  if (std::holds_alternative<JsonUndefined>(node)) return ValueKind::Undefined;
  if (std::holds_alternative<qel_util::Rc<JsonHostFunction>>(node)) return ValueKind::Function;
  // Undefined and function nodes have returned above, so the variant holds a JSON value here and
  // `std::get` does not throw.
  switch (std::get<JsonValue>(node).type()) {
    case qel_util::json::JsonType::Null: return ValueKind::Null;
    case qel_util::json::JsonType::Bool: return ValueKind::Boolean;
    case qel_util::json::JsonType::Number: return ValueKind::Number;
    case qel_util::json::JsonType::String: return ValueKind::String;
    case qel_util::json::JsonType::Array: return ValueKind::Array;
    case qel_util::json::JsonType::Object: return ValueKind::Object;
  }
  return ValueKind::Other;
}

std::optional<bool> JsonHost::as_bool(HostValue v) {
  const JsonValue* value = json_at(v);
  return value ? value->as_bool() : std::nullopt;
}

std::optional<double> JsonHost::as_number(HostValue v) {
  const JsonValue* value = json_at(v);
  return value ? value->as_f64() : std::nullopt;
}

std::optional<std::string> JsonHost::as_string(HostValue v) {
  const JsonValue* value = json_at(v);
  const std::string* text = value ? value->as_string() : nullptr;
  if (text == nullptr) return std::nullopt;
  return *text;
}

// All or nothing: one element that is not an unsigned number from 0 to 255 makes the whole answer
// none. `[1, 255]` gives two bytes, `[1, 256]` gives none, and an empty array gives an empty
// vector. A number stored as another kind is refused whatever its value.
std::optional<std::vector<uint8_t>> JsonHost::as_bytes(HostValue v) {
  const JsonValue* value = json_at(v);
  const JsonArray* array = value ? value->as_array() : nullptr;
  if (array == nullptr) return std::nullopt;
  std::vector<uint8_t> out;
  out.reserve(array->size());
  for (const JsonValue& element : *array) {
    const JsonNumber* number = element.as_number();
    if (number == nullptr || number->kind() != JsonNumber::Kind::Unsigned) return std::nullopt;
    const std::optional<uint64_t> byte = number->as_u64();
    if (!byte || *byte > 255) return std::nullopt;
    out.push_back(static_cast<uint8_t>(*byte));
  }
  return out;
}

HostResult<std::optional<uint64_t>> JsonHost::array_length(HostValue v) {
  const JsonValue* value = json_at(v);
  const JsonArray* array = value ? value->as_array() : nullptr;
  // Not being an array is a successful answer holding none, so callers test the result first and
  // then the optional inside it.
  if (array == nullptr) return std::optional<uint64_t>();
  return std::optional<uint64_t>(array->size());
}

HostResult<HostValue> JsonHost::element(HostValue v, uint32_t index) {
  const JsonValue* value = json_at(v);
  const JsonArray* array = value ? value->as_array() : nullptr;
  if (array == nullptr || index >= array->size()) return push_node(*this, JsonUndefined{});
  // The element is copied out before the push, because the append may move the storage that
  // `array` points into.
  JsonValue copy = (*array)[index];
  return push_node(*this, std::move(copy));
}

HostResult<HostValue> JsonHost::property(HostValue v, std::string_view name) {
  const JsonValue* value = json_at(v);
  const JsonObject* object = value ? value->as_object() : nullptr;
  // A non-object and a missing key both give undefined, while a key holding null gives a null
  // node. Option readers rely on that difference to tell an absent option from an explicit null.
  if (object == nullptr) return push_node(*this, JsonUndefined{});
  auto it = object->find(name);
  if (it == object->end()) return push_node(*this, JsonUndefined{});
  JsonValue copy = it->second;
  return push_node(*this, std::move(copy));
}

// Anything but an object has no keys and gives an empty list, not an error.
HostResult<std::vector<std::string>> JsonHost::keys(HostValue v) {
  std::vector<std::string> out;
  const JsonValue* value = json_at(v);
  if (const JsonObject* object = value ? value->as_object() : nullptr) {
    out.reserve(object->size());
    for (const auto& [key, entry] : *object) out.push_back(key);
  }
  return out;
}

// An object counts as a date when it has the date key with a value readable as a number; other
// keys beside it are not looked at.
std::optional<double> JsonHost::as_date(HostValue v) {
  const JsonValue* value = json_at(v);
  const JsonObject* object = value ? value->as_object() : nullptr;
  if (object == nullptr) return std::nullopt;
  auto it = object->find(kDateKey);
  if (it == object->end()) return std::nullopt;
  return it->second.as_f64();
}

// There are three outcomes: an error, none for a value that is not an array, and the list.
// Elements that are no scalar keep their place as default scalars, so positions still match the
// array. Each element read appends a node that stays, so a list of three grows the host by three.
HostResult<std::optional<std::vector<HostScalar>>> JsonHost::scalar_list(HostValue v) {
  auto length = array_length(v);
  if (!length) return std::unexpected(std::move(length.error()));
  if (!*length) return std::optional<std::vector<HostScalar>>();
  std::vector<HostScalar> out;
  out.reserve(**length);
  for (uint64_t i = 0; i < **length; ++i) {
    auto element_value = element(v, static_cast<uint32_t>(i));
    if (!element_value) return std::unexpected(std::move(element_value.error()));
    out.push_back(to_scalar(*this, *element_value));
    release(*element_value);
  }
  return std::optional<std::vector<HostScalar>>(std::move(out));
}

HostResult<std::vector<std::pair<std::string, HostScalar>>> JsonHost::scalar_entries(HostValue v) {
  auto names = keys(v);
  if (!names) return std::unexpected(std::move(names.error()));
  std::vector<std::pair<std::string, HostScalar>> out;
  out.reserve(names->size());
  for (std::string& name : *names) {
    auto value = property(v, name);
    if (!value) return std::unexpected(std::move(value.error()));
    HostScalar scalar = to_scalar(*this, *value);
    release(*value);
    // The name may be moved only now, since the lookup above still needed it.
    out.emplace_back(std::move(name), std::move(scalar));
  }
  return out;
}

std::optional<ObjectClass> JsonHost::object_class(HostValue v) {
  switch (kind(v)) {
    case ValueKind::Array: return ObjectClass::Array;
    case ValueKind::Function: return ObjectClass::Function;
    // A date is an ordinary object in this host, so it has to be asked for before the object is
    // called plain.
    case ValueKind::Object: return as_date(v) ? ObjectClass::Date : ObjectClass::Plain;
    default: return std::nullopt;
  }
}

// Values of different kinds are never the same. Arrays, objects and functions fall to the default,
// because handles refer to copies and carry no identity to compare.
bool JsonHost::same_value(HostValue a, HostValue b) {
  const ValueKind ka = kind(a);
  if (ka != kind(b)) return false;
  switch (ka) {
    case ValueKind::Undefined:
    case ValueKind::Null: return true;
    case ValueKind::Boolean: return as_bool(a) == as_bool(b);
    case ValueKind::String: return as_string(a) == as_string(b);
    case ValueKind::Number: {
      const double x = *as_number(a);
      const double y = *as_number(b);
      // `==` is false for two NaNs and true for 0 and -0, and both answers are turned round here:
      // NaN matches NaN, while 0 and -0 differ by their sign bit.
      if (std::isnan(x) && std::isnan(y)) return true;
      return x == y && std::signbit(x) == std::signbit(y);
    }
    default: return false;  // arrays, objects and functions: never, not even to themselves
  }
}

std::optional<std::vector<uint8_t>> JsonHost::as_buffer_source(HostValue v) { return as_bytes(v); }

// Unlike `scalar_list`, this hands the element handles to the caller. They stay valid as the list
// grows, because they are positions and not pointers.
HostResult<std::optional<std::vector<HostValue>>> JsonHost::items(HostValue v) {
  auto length = array_length(v);
  if (!length) return std::unexpected(std::move(length.error()));
  if (!*length) return std::optional<std::vector<HostValue>>();
  std::vector<HostValue> out;
  out.reserve(**length);
  for (uint64_t i = 0; i < **length; ++i) {
    auto element_value = element(v, static_cast<uint32_t>(i));
    if (!element_value) return std::unexpected(std::move(element_value.error()));
    out.push_back(*element_value);
  }
  return std::optional<std::vector<HostValue>>(std::move(out));
}

HostResult<HostValue> JsonHost::call_method(HostValue, std::string_view name, std::span<const HostValue>) {
  return std::unexpected(fmt::format("`{}` cannot be called here", name));
}

HostResult<JsonValue> JsonHost::to_json(HostValue v) {
  const JsonValue* value = json_at(v);
  // Undefined and function nodes have no JSON form and come out as null.
  return value ? *value : JsonValue();
}

std::string JsonHost::describe(HostValue v) {
  switch (kind(v)) {
    case ValueKind::Undefined: return "undefined";
    case ValueKind::Function: return "[Function]";
    // The two kinds without a JSON tree are answered above, so the pointer is not null here.
    default: return qel_util::json::to_string(*json_at(v));
  }
}

HostResult<style::StyleEntries> JsonHost::style(HostValue v) {
  style::StyleEntries entries;
  const JsonValue* value = json_at(v);
  if (value == nullptr) return entries;
  // Working space for applying the properties; only the collected entries are returned.
  style::ComputedStyle scratch;
  apply_style_value(*value, entries, scratch);
  return entries;
}

std::optional<uint32_t> JsonHost::node_id(HostValue v) {
  const JsonValue* value = json_at(v);
  const qel_util::json::JsonObject* object = value ? value->as_object() : nullptr;
  // The marker key must be the only one, so an object that merely contains it among others is not
  // taken for a node.
  if (object == nullptr || object->size() != 1) return std::nullopt;
  const auto found = object->find(kJsonNodeKey);
  if (found == object->end() || !found->second.as_number()) return std::nullopt;
  const double id = found->second.as_number()->as_f64();
  // Accepts whole numbers from 1 to the largest 32-bit value, so 7 passes while 0, 1.5 and
  // 4294967296 give none. Written as a negated range, the test also refuses NaN, and the cast
  // below stays in range.
  if (!(id >= 1 && id <= 4294967295.0) || id != std::floor(id)) return std::nullopt;
  return static_cast<uint32_t>(id);
}
HostValue JsonHost::node_value(uint32_t) { return make_null(); }
std::optional<uint32_t> JsonHost::animated_id(HostValue) { return std::nullopt; }

HostResult<HostValue> JsonHost::make_animated(AnimatedValueRecord) {
  return std::unexpected(std::string("an animated value cannot cross to JS here"));
}

SharedNativeObject JsonHost::native_object(HostValue, std::string_view) { return nullptr; }
std::shared_ptr<HeldValue> JsonHost::function_handle(HostValue) { return nullptr; }
std::shared_ptr<HeldValue> JsonHost::hold(HostValue) { return nullptr; }
// Does nothing, so a handle can still be read after its release; shared code calls it for hosts in
// general.
void JsonHost::release(HostValue) {}

HostValue JsonHost::make_undefined() { return push_node(*this, JsonUndefined{}); }
HostValue JsonHost::make_null() { return push_node(*this, JsonValue()); }
HostValue JsonHost::make_bool(bool b) { return push_node(*this, JsonValue(b)); }

// Whole numbers strictly between -2^53 and 2^53 are stored as integers: 5.0 becomes unsigned 5 and
// -5.0 signed -5. Others stay floating point, such as 0.5 or 2^53 itself, and NaN and the
// infinities become null. The unsigned form matters to `as_bytes`, which accepts no other kind.
HostValue JsonHost::make_number(double x) {
  constexpr double kTwo53 = 9007199254740992.0;
  if (std::fabs(x) < kTwo53 && std::trunc(x) == x) {
    // In range, so the cast cannot saturate; -0 becomes the unsigned 0.
    const int64_t whole = static_cast<int64_t>(x);
    return push_node(*this, whole < 0 ? JsonValue(JsonNumber::from_i64(whole))
                                      : JsonValue(JsonNumber::from_u64(static_cast<uint64_t>(whole))));
  }
  if (std::isfinite(x)) return push_node(*this, JsonValue(JsonNumber::from_f64(x)));
  return push_node(*this, JsonValue());
}

HostResult<HostValue> JsonHost::make_string(std::string_view text) { return push_node(*this, JsonValue(text)); }

HostResult<HostValue> JsonHost::make_bytes(std::span<const uint8_t> bytes) {
  JsonArray array;
  array.reserve(bytes.size());
  // Stored as unsigned numbers, the form `as_bytes` can read back.
  for (uint8_t b : bytes) array.emplace_back(JsonNumber::from_u64(b));
  return push_node(*this, JsonValue(std::move(array)));
}

HostResult<HostValue> JsonHost::make_date(double ms) {
  JsonObject object;
  // A time that is not finite is stored as null under the key. A finite one stays floating point
  // even when it is whole, unlike in `make_number`.
  object.emplace(std::string(kDateKey), std::isfinite(ms) ? JsonValue(JsonNumber::from_f64(ms)) : JsonValue());
  return push_node(*this, JsonValue(std::move(object)));
}

HostResult<HostValue> JsonHost::make_array(std::vector<HostValue> values) {
  JsonArray array;
  array.reserve(values.size());
  for (HostValue v : values) {
    const JsonValue* value = json_at(v);
    // Undefined and function elements become null instead of being dropped, so the array keeps its
    // length and positions.
    array.push_back(value ? *value : JsonValue());
  }
  return push_node(*this, JsonValue(std::move(array)));
}

HostResult<HostValue> JsonHost::make_object() { return push_node(*this, JsonValue(JsonObject{})); }

// Changes the node in place, but only that node. A handle from `property` refers to a copy, so
// setting something on it leaves the parent as it was until the child is set into the parent
// again.
HostResult<void> JsonHost::set_property(HostValue object, std::string_view name, HostValue value) {
  // Copied before the exclusive borrow, so an object can be set into itself.
  JsonHostNode copy = get_node(value);
  JsonValue* attached = std::get_if<JsonValue>(&copy);
  // An undefined or function value is ignored with success: the property is neither added nor
  // removed, and an earlier value stays.
  if (attached == nullptr) return {};
  if (borrowed_) qel_util::invariant_stop(kJsonHostBorrowed);
  borrowed_ = true;
  JsonValue* target = std::get_if<JsonValue>(&nodes_.at(object.word0));
  // A target that is not an object is likewise left alone without an error.
  if (JsonObject* map = target ? target->as_object() : nullptr) {
    (*map)[std::string(name)] = std::move(*attached);
  }
  borrowed_ = false;
  return {};
}

HostResult<HostValue> JsonHost::make_from_json(const JsonValue& value) { return push_node(*this, JsonValue(value)); }

HostResult<HostValue> JsonHost::make_file(FileRecord) {
  return std::unexpected(std::string("a `File` cannot be made here"));
}

HostResult<HostValue> JsonHost::make_blob(BlobRecord) {
  return std::unexpected(std::string("a `Blob` cannot be made here"));
}

HostResult<HostValue> JsonHost::make_function(NativeClosure closure) {
  // The closure sits behind a counted reference, so copying the node shares it instead of
  // duplicating it.
  return push_node(*this, qel_util::Rc<JsonHostFunction>::make(std::move(closure)));
}

HostResult<HostValue> JsonHost::make_reactive(std::shared_ptr<ReactiveValue>) {
  return std::unexpected(std::string("a reactive value cannot cross to JS here"));
}

HostResult<HostValue> JsonHost::make_class_instance(SharedNativeObject object) {
  // The object was handed over, so its reference is given up here before the refusal is returned.
  object.reset();
  return std::unexpected(std::string("the JSON host has no classes"));
}

// Each call appends a fresh node, so reading one argument twice gives two independent copies. An
// index past the end gives undefined.
HostValue JsonHost::argument(uint64_t index) {
  if (index >= arguments_.size()) return make_undefined();
  JsonValue copy = arguments_[index];
  return push_node(*this, std::move(copy));
}

HostValue JsonHost::this_value() { return make_undefined(); }

HostResult<HostValue> JsonHost::construct(SharedNativeObject object) {
  object.reset();
  return std::unexpected(std::string("the JSON host has no classes"));
}

ServiceContext JsonHost::service_context(std::source_location) {
  // Built on the first call and then shared by the hosts that use this method, since a grant of
  // nothing depends on no instance.
  static const access::SharedGrants kNothing = access::share_grants(access::deny_all_capabilities());
  return ServiceContext{.capabilities = kNothing};
}

// The item is destroyed at once; nothing is queued for later.
void JsonHost::defer(std::unique_ptr<DeferredItem> item) { item.reset(); }

std::optional<std::vector<uint8_t>> JsonHost::blob_url_data(std::string_view) { return std::nullopt; }

std::unique_ptr<CallbackHandle> JsonHost::callback_handle(std::function<void()> closure) {
  // Drops the closure and whatever it captured right away. The caller still gets a handle that is
  // not null, and calling it has no effect.
  closure = nullptr;
  return std::make_unique<InertCallback>();
}

// Works on any host, not just this one. It dereferences the readers' answers unchecked, so a host
// must be able to read a value as the kind it reports. Null, undefined, arrays, functions and
// objects that are no date all become the same default scalar and cannot be told apart afterwards.
HostScalar to_scalar(ValueHost& host, HostValue v) {
  using K = HostScalar::Kind;
  switch (host.kind(v)) {
    case ValueKind::Boolean: return {K::Bool, *host.as_bool(v), 0, {}};
    case ValueKind::Number: return {K::Number, false, *host.as_number(v), {}};
    case ValueKind::String: return {K::Text, false, 0, *host.as_string(v)};
    case ValueKind::Object:
      if (std::optional<double> date = host.as_date(v)) return {K::Date, false, *date, {}};
      return {};
    default: return {};
  }
}

}  // namespace qel_core::element
