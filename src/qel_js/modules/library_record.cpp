#include "qel_js/modules/library_record.h"

#include <algorithm>
#include <memory>

#include "qel_js/context/script_host.h"
#include "qel_js/ui/components.h"
#include "qel_js/services/library.h"
#include "qel_js/services/results.h"

namespace qel_js::modules::loader {
namespace {

namespace lib = qel_core::components::library;

ComponentDescriptor script_descriptor(const lib::ComponentDescriptor& d) {
  ComponentDescriptor out;
  out.script_name = d.script_name;
  out.type_name = d.type_name;
  for (const lib::PropSchemaEntry& prop : d.props) out.props.push_back({prop.name, static_cast<PropRole>(prop.kind)});
  for (const lib::EventSpec& event : d.events) out.events.push_back(event.name);
  return out;
}

// A module function with a native call: its declared arguments read through
// the script host (a missing one as undefined), the call's refusal thrown as
// a TypeError, and its operation run before the call returns undefined.
// The call's declared arguments as decoder inputs on `values`; `held` keeps
// the values alive while they are read.
std::vector<qel_core::decode::Input> read_arguments(value_host::ScriptValueHost& host, script_host::ScriptHost& values,
                                                    size_t argument_count, std::vector<handles::Value>& held) {
  std::vector<qel_core::decode::Input> inputs;
  held.reserve(argument_count);
  for (size_t i = 0; i < argument_count; ++i) {
    held.push_back(host.argument(i));
    inputs.push_back({values, script_host::ScriptHost::handle_of(held.back().get())});
  }
  return inputs;
}

native_functions::SyncBody call_body(lib::ModuleCall call, size_t argument_count) {
  return [call = std::move(call), argument_count](value_host::ScriptValueHost& host) -> native_functions::SyncResult {
    script_host::ScriptHost values(host);
    std::vector<handles::Value> held;
    std::vector<qel_core::decode::Input> inputs = read_arguments(host, values, argument_count, held);
    std::expected<lib::ModuleOperation, std::string> operation = call(inputs);
    if (!operation) {
      return std::unexpected(services::results::to_binding_error(
          qel_core::system::plain_error(qel_core::system::ErrorKind::TypeError, std::move(operation.error()))));
    }
    if (*operation) (*operation)();
    return host.make_undefined();
  };
}

// The work of an asynchronous module function, as the promise machinery
// runs it: its value as the script value of its JSON, its refusal as an
// Error of its text.
class ModuleCallFuture final : public native_functions::NativeFuture {
 public:
  explicit ModuleCallFuture(std::unique_ptr<lib::ModuleFuture> work) : work_(std::move(work)) {}
  qel_core::executor::Poll poll(const qel_core::executor::Waker& waker) override { return work_->poll(waker); }
  components::CallOutcome take_outcome() override {
    std::expected<qel_util::JsonValue, std::string> result = work_->take_result();
    if (!result) return binding_error::BindingError{binding_error::ErrorClass::Error, std::move(result.error()), {}};
    return components::outcome_of(qel_core::records::CallResult(std::move(*result)));
  }

 private:
  std::unique_ptr<lib::ModuleFuture> work_;
};

// An asynchronous module function: its arguments decoded at once (a
// refusal rejects the promise with a TypeError before any work starts),
// then the work settles the promise.
native_functions::AsyncBody async_call_body(lib::ModuleAsyncCall call, size_t argument_count) {
  return [call = std::move(call), argument_count](value_host::ScriptValueHost& host) -> native_functions::AsyncResult {
    script_host::ScriptHost values(host);
    std::vector<handles::Value> held;
    std::vector<qel_core::decode::Input> inputs = read_arguments(host, values, argument_count, held);
    std::expected<std::unique_ptr<lib::ModuleFuture>, std::string> work = call(inputs);
    if (!work) {
      return std::unexpected(services::results::to_binding_error(
          qel_core::system::plain_error(qel_core::system::ErrorKind::TypeError, std::move(work.error()))));
    }
    return std::make_unique<ModuleCallFuture>(std::move(*work));
  };
}

native_functions::FunctionSet module_set(const lib::LibraryModule& module) {
  native_functions::FunctionSet set;
  set.name = module.name;
  for (const lib::ModuleFunction& f : module.functions) {
    services::library::Params params;
    for (const lib::FunctionArg& arg : f.arguments) params.push_back({arg.name, arg.optional != 0});
    if (f.async_call) {
      set.functions.push_back(services::library::deferred(f.name, native_functions::CallStyle::Promise, params,
                                                          async_call_body(f.async_call, f.arguments.size())));
      continue;
    }
    if (!f.call) {
      set.functions.push_back(services::library::unbuilt(f.name, native_functions::CallStyle::Plain, params));
      continue;
    }
    set.functions.push_back(services::library::plain(f.name, params, call_body(f.call, f.arguments.size())));
  }
  return set;
}

}  // namespace

std::optional<LibraryRecord> component_library_record(const lib::ComponentLibrary& library) {
  const auto name = library.display_name();
  if (!name) return std::nullopt;
  auto parts = std::make_shared<ComponentLibraryParts>();
  parts->library = library;

  std::vector<const lib::ComponentDescriptor*> descriptors;
  for (const auto& [type_name, registered] : *parts->library.components) {
    descriptors.push_back(registered.descriptor.get());
  }
  std::ranges::sort(descriptors, {}, &lib::ComponentDescriptor::script_name);
  std::vector<const ComponentDescriptor*> components;
  for (const lib::ComponentDescriptor* d : descriptors) {
    components.push_back(&parts->components.emplace_back(script_descriptor(*d)));
  }

  std::vector<const lib::LibraryModule*> modules;
  for (const auto& [module_name, entry] : *parts->library.modules) modules.push_back(entry.module.get());
  std::ranges::sort(modules, {}, &lib::LibraryModule::name);
  std::vector<const native_functions::FunctionSet*> sets;
  for (const lib::LibraryModule* m : modules) sets.push_back(&parts->sets.emplace_back(module_set(*m)));

  std::vector<std::string> builtins(parts->library.extra_exports->begin(), parts->library.extra_exports->end());
  LibraryRecord record =
      make_library(std::string(*name), std::nullopt, std::move(components), std::move(sets), {}, std::move(builtins));
  record.component_library = std::move(parts);
  return record;
}

void append_component_libraries(std::vector<LibraryRecord>& out, std::span<const lib::ComponentLibrary> libraries) {
  for (const lib::ComponentLibrary& library : libraries) {
    if (std::optional<LibraryRecord> record = component_library_record(library)) out.push_back(std::move(*record));
  }
}

}  // namespace qel_js::modules::loader
