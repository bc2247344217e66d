/*
 * Builds the method records of script services and gathers them, with components and runtime
 * classes, into one library record. The factories pair a call style with a body in either the sync
 * or the async slot, and a member with no native body gets one that throws when called.
 * LibraryBuilder collects registrations under one module name, checking service names against
 * classes and services already held. Calling finish() then empties the builder into a
 * BuiltLibrary, whose record points at service objects the same result owns.
 */
#include "qel_js/services/library.h"

#include <algorithm>

#include <fmt/format.h>

#include "qel_util/panic.h"

namespace qel_js::services::library {
namespace {

using native_functions::CallKind;
using native_functions::SyncResult;

int32_t arity_of(const Params& params) { return static_cast<int32_t>(params.size()); }

// Throws the "no native" ReferenceError of `name` and leaves it pending.
SyncResult throw_unbuilt(value_host::ScriptValueHost& host, const std::string& name) {
  JSContext* ctx = host.frame().ctx;
  std::string message = fmt::format(fmt::runtime(modules::exports::kNoBuiltin), name);
  // The text goes through "%s" because it contains a caller's name, and a percent sign there would
  // otherwise be read as a format directive. The move into the BindingError has to come after this
  // call, which still reads the string.
  JS_ThrowReferenceError(ctx, "%s", message.c_str());
  host.frame().exception = true;
  return std::unexpected(binding_error::BindingError{binding_error::ErrorClass::Error, std::move(message), {}});
}

// How the trampoline runs a body of `style`.
void set_kind(ServiceMethod& method, CallStyle style) {
  // The style is kept beside the kind because the kind alone loses detail: Promise and
  // ServicePromise both become CallKind::Promise.
  method.style = style;
  switch (style) {
    case CallStyle::Plain: method.kind = CallKind::Sync; break;
    case CallStyle::Command:
      // Never a promise: an immediate error is thrown, the deferred command
      // is queued without an answer.
      method.kind = CallKind::OptionalPromise;
      method.promise_mode = 0;
      break;
    case CallStyle::Promise:
    case CallStyle::ServicePromise: method.kind = CallKind::Promise; break;
  }
}

}  // namespace

native_functions::SyncBody unbuilt_body(std::string name) {
  return [name = std::move(name)](value_host::ScriptValueHost& host) { return throw_unbuilt(host, name); };
}

// Shares throw_unbuilt with the sync form, so the exception is already pending when the call
// returns. Only the error is carried over, since the two result types differ in their success
// value.
native_functions::AsyncBody unbuilt_async_body(std::string name) {
  return [name = std::move(name)](value_host::ScriptValueHost& host) -> native_functions::AsyncResult {
    return std::unexpected(throw_unbuilt(host, name).error());
  };
}

// The kind picks the slot that is filled: Plain gives Sync and fills `sync`, while Command gives
// OptionalPromise and fills `async`, as both promise styles do. set_kind must therefore run before
// the branch. The name is copied into the method first because the body then takes the string
// itself.
ServiceMethod unbuilt(std::string name, CallStyle style, const Params& params) {
  ServiceMethod method;
  method.name = name;
  method.arity = arity_of(params);
  set_kind(method, style);
  if (method.kind == CallKind::Sync) {
    method.sync = unbuilt_body(std::move(name));
  } else {
    method.async = unbuilt_async_body(std::move(name));
  }
  return method;
}

// An empty `body` is accepted and yields a getter that throws when read. `name` is passed on as a
// copy, and the arity is that of an empty parameter list, 0.
ServiceMethod getter(std::string name, native_functions::SyncBody body) {
  ServiceMethod method = body ? plain(name, {}, std::move(body)) : unbuilt(name, CallStyle::Plain);
  method.getter = true;
  return method;
}

ServiceMethod plain(std::string name, const Params& params, native_functions::SyncBody body) {
  ServiceMethod method;
  method.name = std::move(name);
  method.arity = arity_of(params);
  set_kind(method, CallStyle::Plain);
  method.sync = std::move(body);
  return method;
}

ServiceMethod deferred(std::string name, CallStyle style, const Params& params, native_functions::AsyncBody body) {
  ServiceMethod method;
  method.name = std::move(name);
  method.arity = arity_of(params);
  set_kind(method, style);
  method.async = std::move(body);
  return method;
}

// Wraps a raw QuickJS function that produces its own answer, so the body sits in the sync slot
// whatever the style.
ServiceMethod answered_by(std::string name, CallStyle style, const Params& params, JSCFunction* native) {
  ServiceMethod method = plain(std::move(name), params, [native](value_host::ScriptValueHost& host) -> SyncResult {
    value_host::JsHostFrame& frame = host.frame();
    JSValue result = native(frame.ctx, frame.this_value, frame.argc, frame.argv);
    if (JS_IsException(result)) {
      // The exception is already pending in the context, so the BindingError stays blank and the
      // flag tells the host that a throw took place.
      frame.exception = true;
      return std::unexpected(binding_error::BindingError{});
    }
    // The handle takes over the reference that the native function returned.
    return handles::Value(frame.ctx, result);
  });
  // Only the style is replaced. Going through set_kind would change the kind to a promise one for
  // the non-Plain styles, while `async` is empty.
  method.style = style;
  return method;
}

native_functions::ValueEntry text_constant(std::string name, std::string text) {
  native_functions::ValueEntry entry;
  entry.name = std::move(name);
  entry.kind = native_functions::ValueEntry::Kind::String;
  entry.text = std::move(text);
  return entry;
}

ServiceObject service_object(std::string type_name, std::string name, std::vector<ServiceMethod> members,
                             bool spread, bool is_default) {
  ServiceObject out;
  out.type_name = std::move(type_name);
  out.object.name = std::move(name);
  out.object.functions = std::move(members);
  out.object.spread = spread;
  out.object.is_default = is_default;
  return out;
}

std::string module_clash_message(std::string_view name, std::string_view held_type, std::string_view new_type,
                                 std::string_view module) {
  const std::string place = module.empty() ? std::string() : fmt::format(kPlace, module);
  return qel_core::components::library::module_clash_message(name, held_type, new_type, place);
}

LibraryBuilder::LibraryBuilder(std::string module_name, std::optional<std::string> alternative_name)
    : module_name_(std::move(module_name)), alternative_name_(std::move(alternative_name)) {
  // Reads the members, as the parameters have been moved from. An alternative name that is present
  // but empty still wins over the module name, and current_module then keeps its default.
  const std::string& shown = alternative_name_ ? *alternative_name_ : module_name_;
  if (!shown.empty()) classes_.current_module = shown;
}

std::string LibraryBuilder::place() const {
  const std::string& shown = alternative_name_ ? *alternative_name_ : module_name_;
  return shown.empty() ? std::string() : fmt::format(kPlace, shown);
}

// Keeps the bare pointer, so the descriptor must outlive the builder's use of it.
void LibraryBuilder::register_component(const modules::loader::ComponentDescriptor* component) {
  classes_.components.insert(component->script_name);
  components_.push_back(component);
}

// The class check is keyed by module and name, so a class of the same name under another module
// does not clash. Services are compared by name alone with those registered before.
void LibraryBuilder::register_service(ServiceObject object) {
  const std::string& name = object.object.name;
  if (classes_.classes->contains({classes_.current_module, name}))
    qel_util::invariant_stop(fmt::format(fmt::runtime(kNamedLikeAClass), object.type_name, name, place()));
  for (const auto& [held, type_name] : objects_)
    if (held->name == name)
      qel_util::invariant_stop(module_clash_message(name, type_name, object.type_name,
                                                    alternative_name_ ? *alternative_name_ : module_name_));
  // `name` refers into `object`, so it must be recorded before the next line moves the object
  // away.
  classes_.modules.insert(name);
  objects_.emplace_back(std::make_unique<ServiceClass>(std::move(object.object)), std::move(object.type_name));
}

namespace {

// A runtime class as the class registry describes it: its script name, its
// type's name and hash, and its members; the registry's record leads back
// to the class the loader defines.
struct RegisteredClass final : qel_core::services::ServiceClass {
  const native_functions::NativeClass* native = nullptr;
};

// The record and its identity callback hold `cls` as a bare pointer, so the class must outlive
// them. Getters are listed by name only; other members carry their kind as the flags value.
std::shared_ptr<const RegisteredClass> describe(const native_functions::NativeClass* cls) {
  auto out = std::make_shared<RegisteredClass>();
  out->native = cls;
  out->script_name = cls->name;
  out->identity = [cls] {
    return qel_core::services::TypeIdentity{cls->type_name, {cls->identity.hi, cls->identity.lo}};
  };
  for (const native_functions::ClassMember& m : cls->members) {
    if (m.kind == native_functions::MemberKind::Getter) {
      out->getters.push_back(m.name);
      continue;
    }
    qel_core::services::ServiceMethod method;
    method.name = m.name;
    method.flags = static_cast<std::uint32_t>(m.kind);
    out->methods.push_back(std::move(method));
  }
  return out;
}

}  // namespace

void LibraryBuilder::register_class(const native_functions::NativeClass* cls) {
  qel_core::services::register_class(classes_, describe(cls));
}

void LibraryBuilder::add_export_names(std::vector<std::string> names) {
  for (std::string& n : names) export_names_.push_back(std::move(n));
}

void LibraryBuilder::add_exports(std::vector<std::string> names) {
  for (std::string& n : names) exports_.push_back(std::move(n));
}

// Consumes the builder: names, components and objects are moved out, so it must not be used again.
BuiltLibrary LibraryBuilder::finish() && {
  BuiltLibrary built;
  std::vector<const ServiceClass*> sets;
  for (auto& [object, type_name] : objects_) {
    // The address is taken before ownership moves to `built.objects`. Moving a unique_ptr leaves
    // the object where it is, so the pointer in the record holds as long as the result keeps its
    // objects.
    sets.push_back(object.get());
    built.objects.push_back(std::move(object));
  }
  std::vector<const native_functions::NativeClass*> classes;
  for (const qel_core::services::ServiceClassRef& cls : qel_core::services::classes_by_name(classes_))
    classes.push_back(static_cast<const RegisteredClass&>(*cls).native);
  // Names from add_export_names come first, then those from add_exports: {"a"} and {"b"} give
  // {"a", "b"}. Duplicates are kept here.
  std::vector<std::string> further = std::move(export_names_);
  for (std::string& n : exports_) further.push_back(std::move(n));
  built.record = modules::loader::make_library(std::move(module_name_), std::move(alternative_name_),
                                               std::move(components_), std::move(sets), std::move(classes),
                                               std::move(further));
  return built;
}

}  // namespace qel_js::services::library
