// The script value host behind the one ValueHost interface: the decoders
// and other native code that take a ValueHost read script values through
// this adapter exactly as they read JSON through the JSON host.
//
// A handle holds a script value's bits. Values handed in (the arguments of
// a native call, an option object) are borrowed; every value an operation
// answers is a new reference that the caller gives back with `release`.
// Failures carry the script host's texts ("a JS exception was thrown"
// leaves the exception pending, so the native-function trampoline lets it
// propagate).
#pragma once

#include "qel_core/element/value_host.h"
#include "qel_js/context/value_host.h"

namespace qel_js::inline context::script_host {

using qel_core::element::HostValue;

class ScriptHost final : public qel_core::element::ValueHost {
 public:
  // The service context is the runtime's (its grants, its registry).
  explicit ScriptHost(value_host::ScriptValueHost& inner);

  // The handle of a borrowed value, and the value of a handle.
  static HostValue handle_of(JSValueConst v);
  static JSValueConst value_of(HostValue h);

  value_host::ScriptValueHost& inner() { return inner_; }

  qel_core::element::ValueKind kind(HostValue v) override;
  std::optional<bool> as_bool(HostValue v) override;
  std::optional<double> as_number(HostValue v) override;
  std::optional<std::string> as_string(HostValue v) override;
  std::optional<std::vector<uint8_t>> as_bytes(HostValue v) override;
  qel_core::element::HostResult<std::optional<uint64_t>> array_length(HostValue v) override;
  qel_core::element::HostResult<HostValue> element(HostValue v, uint32_t index) override;
  qel_core::element::HostResult<HostValue> property(HostValue v, std::string_view name) override;
  qel_core::element::HostResult<std::vector<std::string>> keys(HostValue v) override;
  std::optional<double> as_date(HostValue v) override;
  qel_core::element::HostResult<std::optional<std::vector<qel_core::element::HostScalar>>> scalar_list(
      HostValue v) override;
  qel_core::element::HostResult<std::vector<std::pair<std::string, qel_core::element::HostScalar>>> scalar_entries(
      HostValue v) override;
  std::optional<qel_core::element::ObjectClass> object_class(HostValue v) override;
  bool same_value(HostValue a, HostValue b) override;
  std::optional<std::vector<uint8_t>> as_buffer_source(HostValue v) override;
  qel_core::element::HostResult<std::optional<std::vector<HostValue>>> items(HostValue v) override;
  qel_core::element::HostResult<HostValue> call_method(HostValue v, std::string_view name,
                                                       std::span<const HostValue> args) override;
  qel_core::element::HostResult<qel_util::JsonValue> to_json(HostValue v) override;
  std::string describe(HostValue v) override;
  qel_core::element::HostResult<qel_core::style::StyleEntries> style(HostValue v) override;
  std::optional<uint32_t> node_id(HostValue v) override;
  HostValue node_value(uint32_t node) override;
  std::optional<uint32_t> animated_id(HostValue v) override;
  qel_core::element::HostResult<HostValue> make_animated(qel_core::element::AnimatedValueRecord record) override;
  qel_core::element::SharedNativeObject native_object(HostValue v, std::string_view type) override;
  std::shared_ptr<qel_core::element::HeldValue> function_handle(HostValue v) override;
  std::shared_ptr<qel_core::element::HeldValue> hold(HostValue v) override;
  void release(HostValue v) override;
  HostValue make_undefined() override;
  HostValue make_null() override;
  HostValue make_bool(bool b) override;
  HostValue make_number(double x) override;
  qel_core::element::HostResult<HostValue> make_string(std::string_view text) override;
  qel_core::element::HostResult<HostValue> make_bytes(std::span<const uint8_t> bytes) override;
  qel_core::element::HostResult<HostValue> make_date(double ms) override;
  qel_core::element::HostResult<HostValue> make_array(std::vector<HostValue> values) override;
  qel_core::element::HostResult<HostValue> make_object() override;
  qel_core::element::HostResult<void> set_property(HostValue object, std::string_view name, HostValue value) override;
  qel_core::element::HostResult<HostValue> make_from_json(const qel_util::JsonValue& value) override;
  qel_core::element::HostResult<HostValue> make_file(qel_core::element::FileRecord file) override;
  qel_core::element::HostResult<HostValue> make_blob(qel_core::element::BlobRecord blob) override;
  qel_core::element::HostResult<HostValue> make_function(qel_core::element::NativeClosure closure) override;
  qel_core::element::HostResult<HostValue> make_reactive(
      std::shared_ptr<qel_core::element::ReactiveValue> value) override;
  qel_core::element::HostResult<HostValue> make_class_instance(qel_core::element::SharedNativeObject object) override;
  HostValue argument(uint64_t index) override;
  HostValue this_value() override;
  qel_core::element::HostResult<HostValue> construct(qel_core::element::SharedNativeObject object) override;
  // The runtime's services; a script context without its runtime state
  // grants nothing (logged naming `caller`).
  qel_core::element::ServiceContext service_context(
      std::source_location caller = std::source_location::current()) override;
  void defer(std::unique_ptr<qel_core::element::DeferredItem> item) override;
  std::optional<std::vector<uint8_t>> blob_url_data(std::string_view url) override;
  std::unique_ptr<qel_core::element::CallbackHandle> callback_handle(std::function<void()> closure) override;

 private:
  // Hands the reference over to the caller.
  static HostValue owned(handles::Value v);
  qel_core::element::HostResult<HostValue> owned(value_host::HostResult<handles::Value> v);

  value_host::ScriptValueHost& inner_;
};

}  // namespace qel_js::context::script_host
