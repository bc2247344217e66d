// Native module fakes: test runs replace native module exports, or members
// of them, by fake values. The test harness installs a provider in the
// context's module table; without one nothing here happens. Fakes apply
// wherever native module exports are made: at module evaluation and in
// `nativeModule`.
//
// A fake's key is an export's name ("Window"), or an export's name, "." and
// one member's name ("Window.open"). Its value is a JSON value or the name
// of a host function. A JSON value replaces a value as its script copy, and
// a function as a function that returns a fresh copy on every call (so the
// fake stays callable). A host function's name replaces whatever was there
// by a function that calls that function of the embedding application, as
// `call` of `qel/host` does, with the array of its arguments (each as JSON,
// an undefined one as null), and returns that call's promise.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qel_util/json.h"
#include "quickjs.h"

namespace qel_js::modules::fakes {

inline constexpr const char* kLogTarget = "qel_js::modules";
inline constexpr const char* kNoSuchExport = "qel/test: `{}` has no export `{}` for open's `modules` to fake";
inline constexpr const char* kTooDeep =
    "qel/test: open's `modules` fakes an export or one of its members, not `{}`'s `{}`";
inline constexpr const char* kNoSuchMember = "qel/test: `{}`'s `{}` is no member for open's `modules` to fake";

struct HostCallFake {
  std::string function;
};
using FakeValue = std::variant<qel_util::JsonValue, HostCallFake>;

struct Fake {
  std::string key;
  FakeValue value;
};

class FakeProvider {
 public:
  virtual ~FakeProvider() = default;
  // The fakes of one module, in order (possibly none).
  virtual std::vector<Fake> fakes_for(std::string_view module_name) const = 0;
};

// The module's fakes, or none without a provider.
std::vector<Fake> provider_for(JSContext* ctx, std::string_view module_name);
// Warns about each fake whose export part names no export.
void warn_unknown_exports(std::string_view module_name, const std::vector<std::string>& export_names,
                          const std::vector<Fake>& fakes);
// The value to export (consumes `value`), or the exception marker.
JSValue apply_to_export(JSContext* ctx, std::string_view module_name, std::string_view export_name, JSValue value,
                        const std::vector<Fake>& fakes);
// Applies the fakes whose key begins with `prefix` to members of `target`.
// False with an exception pending on failure.
bool apply_members(JSContext* ctx, JSValueConst target, std::string_view module_name, std::string_view prefix,
                   const std::vector<Fake>& fakes);
// The script value that stands for a fake (a new reference).
JSValue fake_value(JSContext* ctx, JSValueConst replaced, const FakeValue& fake);

}  // namespace qel_js::modules::fakes
