// The JSON host: a ValueHost over JSON value trees, so that native code
// written against script values (the option decoders above all) can read a
// manifest section or a JSON prop. Every value lives in the host's node list
// and is addressed by its position (word 0 of the handle; word 1 is 0).
// Nodes are only appended and nothing is freed before the host goes: reads
// copy the subtree they yield into a new node, so values behave as copies.
// Where JSON has no equivalent the host refuses with a fixed text or
// answers with nothing. A host lives on one thread, for one decoding.
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include "qel_core/element/value_host.h"
#include "qel_util/json.h"
#include "qel_util/rc.h"

namespace qel_core::element {

inline constexpr std::string_view kJsonHostLogTarget = "qel_core::element::json_host";
inline constexpr std::string_view kJsonHostBorrowed = "the JSON host's node list is already borrowed";
inline constexpr std::string_view kDateKey = "$date";

// A native function node: the closure, shared by the copies read from it.
struct JsonHostFunction : qel_util::RcCounted {
  explicit JsonHostFunction(NativeClosure c) : closure(std::move(c)) {}
  NativeClosure closure;
};

// A node of the element tree as a component prop's JSON value carries it:
// an object whose one key this is, holding the node id.
inline constexpr std::string_view kJsonNodeKey = "$qelNode";

struct JsonUndefined {
  friend bool operator==(const JsonUndefined&, const JsonUndefined&) = default;
};
using JsonHostNode = std::variant<JsonUndefined, qel_util::JsonValue, qel_util::Rc<JsonHostFunction>>;

class JsonHost : public ValueHost {
 public:
  explicit JsonHost(std::vector<qel_util::JsonValue> arguments = {}) : arguments_(std::move(arguments)) {}
  JsonHost(const JsonHost&) = delete;
  JsonHost& operator=(const JsonHost&) = delete;
  ~JsonHost() override;

  size_t node_count() const { return nodes_.size(); }

  ValueKind kind(HostValue v) override;
  std::optional<bool> as_bool(HostValue v) override;
  std::optional<double> as_number(HostValue v) override;
  std::optional<std::string> as_string(HostValue v) override;
  std::optional<std::vector<uint8_t>> as_bytes(HostValue v) override;
  HostResult<std::optional<uint64_t>> array_length(HostValue v) override;
  HostResult<HostValue> element(HostValue v, uint32_t index) override;
  HostResult<HostValue> property(HostValue v, std::string_view name) override;
  HostResult<std::vector<std::string>> keys(HostValue v) override;
  std::optional<double> as_date(HostValue v) override;
  HostResult<std::optional<std::vector<HostScalar>>> scalar_list(HostValue v) override;
  HostResult<std::vector<std::pair<std::string, HostScalar>>> scalar_entries(HostValue v) override;
  std::optional<ObjectClass> object_class(HostValue v) override;
  bool same_value(HostValue a, HostValue b) override;
  std::optional<std::vector<uint8_t>> as_buffer_source(HostValue v) override;
  HostResult<std::optional<std::vector<HostValue>>> items(HostValue v) override;
  HostResult<HostValue> call_method(HostValue v, std::string_view name, std::span<const HostValue> args) override;
  HostResult<qel_util::JsonValue> to_json(HostValue v) override;
  std::string describe(HostValue v) override;
  HostResult<style::StyleEntries> style(HostValue v) override;
  std::optional<uint32_t> node_id(HostValue v) override;
  HostValue node_value(uint32_t node) override;
  std::optional<uint32_t> animated_id(HostValue v) override;
  HostResult<HostValue> make_animated(AnimatedValueRecord record) override;
  SharedNativeObject native_object(HostValue v, std::string_view type) override;
  std::shared_ptr<HeldValue> function_handle(HostValue v) override;
  std::shared_ptr<HeldValue> hold(HostValue v) override;
  void release(HostValue v) override;
  HostValue make_undefined() override;
  HostValue make_null() override;
  HostValue make_bool(bool b) override;
  HostValue make_number(double x) override;
  HostResult<HostValue> make_string(std::string_view text) override;
  HostResult<HostValue> make_bytes(std::span<const uint8_t> bytes) override;
  HostResult<HostValue> make_date(double ms) override;
  HostResult<HostValue> make_array(std::vector<HostValue> values) override;
  HostResult<HostValue> make_object() override;
  HostResult<void> set_property(HostValue object, std::string_view name, HostValue value) override;
  HostResult<HostValue> make_from_json(const qel_util::JsonValue& value) override;
  HostResult<HostValue> make_file(FileRecord file) override;
  HostResult<HostValue> make_blob(BlobRecord blob) override;
  HostResult<HostValue> make_function(NativeClosure closure) override;
  HostResult<HostValue> make_reactive(std::shared_ptr<ReactiveValue> value) override;
  HostResult<HostValue> make_class_instance(SharedNativeObject object) override;
  HostValue argument(uint64_t index) override;
  HostValue this_value() override;
  HostResult<HostValue> construct(SharedNativeObject object) override;
  // Grants nothing: native code acting for an application runs on a host
  // that knows its grants (runtime::ContextJsonHost takes the thread's).
  ServiceContext service_context(std::source_location caller = std::source_location::current()) override;
  void defer(std::unique_ptr<DeferredItem> item) override;
  std::optional<std::vector<uint8_t>> blob_url_data(std::string_view url) override;
  std::unique_ptr<CallbackHandle> callback_handle(std::function<void()> closure) override;

 private:
  friend HostValue push_node(JsonHost& host, JsonHostNode node);
  // A copy of the node at the handle, read under a shared borrow.
  JsonHostNode get_node(HostValue v) const;
  // The JSON value of a node, none for undefined and function nodes.
  const qel_util::JsonValue* json_at(HostValue v) const;

  std::vector<qel_util::JsonValue> arguments_;
  std::vector<JsonHostNode> nodes_;
  bool borrowed_ = false;  // exclusive borrow of `nodes_`
};

// Appends the node (moved in) and answers its handle (its index, 0).
HostValue push_node(JsonHost& host, JsonHostNode node);
// Drops what the node owns: the JSON tree, or one reference to a closure.
void drop_node(JsonHostNode node);

}  // namespace qel_core::element
