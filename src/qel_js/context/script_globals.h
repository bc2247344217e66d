// Script globals that the context set-up installs besides the module,
// timer and clock globals: the control-flow components `If` and `Each`
// that compiled markup calls, the lazily resolved `process` object, the
// size guards of the `Buffer` allocators, and the capture and restore of
// globals' descriptors around a facility that installs globals.
//
// Engine thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qel_js/context/handles.h"
#include "qel_js/context/native_functions.h"
#include "quickjs.h"

namespace qel_js::inline context::script_globals {

inline constexpr const char* kBufferTooLarge = "{}: the size {} is over the VM's {}-byte limit";
inline constexpr const char* kOutOfRangeCode = "ERR_OUT_OF_RANGE";
inline constexpr uint64_t kMaxBufferLimit = 0x40000000;
inline constexpr const char* kNoControlFlow = "qel: the runtime has no native `{}`";
inline constexpr const char* kNoProcessModule = "unknown error: no library provides `process`";

// The bodies of `cond` and `each` of `qel:rt` (the element bindings register
// them per thread): `If` calls `cond` with three property getters, `Each`
// calls `each` with a getter of `of`, the `children` and the `key` value.
void set_control_flow_bodies(native_functions::SyncBody cond, native_functions::SyncBody each);

// Installs `If` and `Each` (length 1) on the global object.
bool install_control_flow(JSContext* ctx, JSValueConst global);

// A native function (length 0) that reads `key` of `object` when called.
JSValue property_getter(JSContext* ctx, JSValueConst object, std::string_view key);

// The `process` accessor (getter length 0, setter length 1; configurable
// and enumerable). The first use replaces it by the object of the
// `process` library's spread-and-default set.
bool install_process_accessor(JSContext* ctx, JSValueConst global);
// Runs at most once per host; false with an exception pending.
bool install_process(JSContext* ctx);

// The guard's limit for a VM allocation limit: the limit when it is from 1
// to 1 GiB, else 1 GiB.
uint64_t buffer_limit(uint64_t vm_limit);
// Wraps `Buffer.alloc`, `Buffer.allocUnsafe` and `Buffer.allocUnsafeSlow`
// of the global `Buffer` with the size guard. Nothing when there is no
// `Buffer`.
bool guard_buffer_allocators(JSContext* ctx, JSValueConst global);

// One global's own property descriptor: absent, or present with its value
// or accessors and flags.
struct Descriptor {
  bool present = false;
  int flags = 0;  // JS_PROP_* bits
  handles::Value value;
  handles::Value getter;
  handles::Value setter;
};
std::expected<Descriptor, std::monostate> own_descriptor(JSContext* ctx, std::string_view name);
// Defines the descriptor again exactly, or deletes the global when absent.
bool restore_descriptor(JSContext* ctx, std::string_view name, const Descriptor& descriptor);

}  // namespace qel_js::context::script_globals
