// ValueHost: the one interface through which native code (bindings,
// services, component code and the option decoders) reads the values it is
// handed and makes new ones, addressed by `HostValue` handles. The script
// host answers with script values; the JSON host (json_host.h) with JSON
// value trees, so the same decoder reads a script option object and a
// manifest section, with the same checks and the same messages.
//
// The operations keep a fixed slot order (the numbers below); both hosts
// implement every slot. An operation that can fail gives its result or a
// message text (HostResult). Values a caller obtains are given back with
// `release`.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qel_core/access/capabilities.h"
#include "qel_core/access/fs_roots.h"
#include "qel_core/access/signed_files.h"
#include "qel_core/element/package_host.h"
#include "qel_core/style/style_value.h"
#include "qel_core/system/quota.h"
#include "qel_core/system/service_error.h"
#include "qel_core/system/service_registry.h"
#include "qel_core/system/websocket_transport.h"
#include "qel_util/json.h"

namespace qel_core::element {

template <class T>
using HostResult = std::expected<T, std::string>;

// A value handle inside a host: two words whose meaning is the host's.
struct HostValue {
  uint64_t word0 = 0;
  uint64_t word1 = 0;
  friend bool operator==(const HostValue&, const HostValue&) = default;
};

enum class ValueKind : uint8_t {
  Undefined = 0,
  Null = 1,
  Boolean = 2,
  Number = 3,
  String = 4,
  Array = 5,
  Function = 6,
  Object = 7,
  Other = 8,
};

// Built-in classes 3 to 8 only come from the script host.
enum class ObjectClass : uint8_t {
  Array = 0,
  Function = 1,
  Date = 2,
  RegExp = 3,
  Map = 4,
  Set = 5,
  Error = 6,
  ArrayBuffer = 7,
  TypedArrayOrDataView = 8,
  Plain = 9,
};

// One value reduced to plain data: none, a boolean, a number, a text or a
// date (its time value in milliseconds).
struct HostScalar {
  enum class Kind : uint8_t { None, Bool, Number, Text, Date };
  Kind kind = Kind::None;
  bool boolean = false;
  double number = 0;  // Number, and the Date's time value
  std::string text;
  friend bool operator==(const HostScalar&, const HostScalar&) = default;
};

// The per-runtime services a native call reaches through its host: the
// runtime's grants (one shared, counted, never changed cell), its registry
// of per-runtime service states and its quota ledger (both empty when new
// and shared by every call of the runtime), the platform's package host
// (none: no updates here), the application's data directory, the host's
// other directories that file roots may name, the platform kind, the
// runner's log file (none before logging to a file was set up, or without
// one), the host's exit request handler (none: this host cannot be asked
// to end; given, it is called with the code on the engine thread and
// decides itself when the application ends), where the application's
// shipped files are, and the runtime's network gate.
using system::ServiceRegistry;
using ExitRequestHandler = std::function<void(int32_t code)>;
// Asked with a socket or WebSocket target's label ("example.com:443",
// "[::1]:5000") once the grants allow it and before anything is sent; its
// error refuses the connection and reaches the script unchanged. None: the
// grants alone decide.
using NetworkGate = std::shared_ptr<const std::function<std::expected<void, system::ServiceError>(std::string_view)>>;
// Where the application's shipped files are: nowhere (this host resolves
// no asset paths), served over HTTP (in development, not as files), or in
// one or more folders.
struct AssetRoots {
  enum class Kind : uint8_t { None, Http, Directories };
  Kind kind = Kind::None;
  std::vector<std::string> directories;
  // A running package's (its digests set): its one folder, also the only
  // entry of `directories`, holds only the files it signed, each used only
  // with its signed bytes.
  access::SignedFolder package;
};
// The platform kinds: 0 ios, 1 android, 2 macos, 3 windows, 4 linux, 5 web.
inline constexpr uint8_t kPlatformWindows = 3;
inline constexpr uint8_t kPlatformWeb = 5;
struct ServiceContext {
  access::SharedGrants capabilities;
  std::shared_ptr<ServiceRegistry> registry = std::make_shared<ServiceRegistry>();
  std::shared_ptr<system::QuotaLedger> ledger = system::make_ledger();
  std::shared_ptr<const PackageHost> package_host;
  std::optional<std::string> data_dir;
  access::RuntimeDirectories directories;
  uint8_t platform = kPlatformWindows;
  std::optional<std::string> log_file;
  ExitRequestHandler exit_request;
  AssetRoots asset_roots;
  NetworkGate network_gate;
  // What opens WebSocket connections; none: this host has no transport.
  system::SharedWebSocketTransport websocket_transport;
};

inline constexpr std::string_view kLogTarget = "qel_core::element";
inline constexpr std::string_view kNoGrantsInstalled =
    "{} acted for a runtime whose service context has no grants installed: nothing is granted";

// The grants a service acts under: the context's, or, for a context that
// was never given any (a host or runtime the start did not reach), the set
// that grants nothing, the read logged (a warning) naming `caller`. An
// application without a capabilities document has the grants that allow
// everything installed, so this never narrows what it may do.
const access::GrantScope& granted_scope(const ServiceContext& context,
                                        std::source_location caller = std::source_location::current());

class ValueHost;

// The opaque records some slots pass through; each host knows the ones it
// can handle and refuses the others.
struct AnimatedValueRecord {
  uint32_t id = 0;
  uint64_t payload0 = 0;
  uint64_t payload1 = 0;
};
struct NativeObject {
  virtual ~NativeObject() = default;
};
using SharedNativeObject = std::shared_ptr<NativeObject>;
// A reference that keeps a value alive beyond the call (slots 25, 26).
struct HeldValue {
  virtual ~HeldValue() = default;
};
// What slot 48 queues and slot 50 wraps.
struct DeferredItem {
  virtual ~DeferredItem() = default;
};
struct CallbackHandle {
  virtual ~CallbackHandle() = default;
  virtual void call() = 0;
};
// A native callable made into a function value: called with the host of
// the call that runs it.
using NativeClosure = std::function<void(ValueHost&)>;
// A file or blob over bytes (slots 39, 40).
struct FileRecord {
  std::shared_ptr<const std::vector<uint8_t>> bytes;
  std::string type;
  std::string name;
};
struct BlobRecord {
  std::shared_ptr<const std::vector<uint8_t>> bytes;
  std::string type;
};
struct ReactiveValue {
  virtual ~ReactiveValue() = default;
};

class ValueHost {
 public:
  virtual ~ValueHost() = default;

  // 0 to 18: reading.
  virtual ValueKind kind(HostValue v) = 0;                                         // 0
  virtual std::optional<bool> as_bool(HostValue v) = 0;                            // 1
  virtual std::optional<double> as_number(HostValue v) = 0;                        // 2
  virtual std::optional<std::string> as_string(HostValue v) = 0;                   // 3
  virtual std::optional<std::vector<uint8_t>> as_bytes(HostValue v) = 0;           // 4
  virtual HostResult<std::optional<uint64_t>> array_length(HostValue v) = 0;       // 5
  virtual HostResult<HostValue> element(HostValue v, uint32_t index) = 0;          // 6
  virtual HostResult<HostValue> property(HostValue v, std::string_view name) = 0;  // 7
  virtual HostResult<std::vector<std::string>> keys(HostValue v) = 0;              // 8
  virtual std::optional<double> as_date(HostValue v) = 0;                          // 9
  virtual HostResult<std::optional<std::vector<HostScalar>>> scalar_list(HostValue v) = 0;            // 10
  virtual HostResult<std::vector<std::pair<std::string, HostScalar>>> scalar_entries(HostValue v) = 0;  // 11
  virtual std::optional<ObjectClass> object_class(HostValue v) = 0;                // 12
  virtual bool same_value(HostValue a, HostValue b) = 0;                           // 13
  virtual std::optional<std::vector<uint8_t>> as_buffer_source(HostValue v) = 0;   // 14
  virtual HostResult<std::optional<std::vector<HostValue>>> items(HostValue v) = 0;  // 15
  virtual HostResult<HostValue> call_method(HostValue v, std::string_view name,
                                            std::span<const HostValue> args) = 0;  // 16
  virtual HostResult<qel_util::JsonValue> to_json(HostValue v) = 0;                // 17
  virtual std::string describe(HostValue v) = 0;                                   // 18
  // 19: a style object's declarations.
  virtual HostResult<style::StyleEntries> style(HostValue v) = 0;
  // 20 to 26: nodes, animated values, native objects, held references.
  virtual std::optional<uint32_t> node_id(HostValue v) = 0;                          // 20
  virtual HostValue node_value(uint32_t node) = 0;                                   // 21
  virtual std::optional<uint32_t> animated_id(HostValue v) = 0;                      // 22
  virtual HostResult<HostValue> make_animated(AnimatedValueRecord record) = 0;       // 23
  virtual SharedNativeObject native_object(HostValue v, std::string_view type) = 0;  // 24
  virtual std::shared_ptr<HeldValue> function_handle(HostValue v) = 0;               // 25
  virtual std::shared_ptr<HeldValue> hold(HostValue v) = 0;                          // 26
  // 27: gives a value back.
  virtual void release(HostValue v) = 0;
  // 28 to 43: making.
  virtual HostValue make_undefined() = 0;                                                 // 28
  virtual HostValue make_null() = 0;                                                      // 29
  virtual HostValue make_bool(bool b) = 0;                                                // 30
  virtual HostValue make_number(double x) = 0;                                            // 31
  virtual HostResult<HostValue> make_string(std::string_view text) = 0;                   // 32
  virtual HostResult<HostValue> make_bytes(std::span<const uint8_t> bytes) = 0;           // 33
  virtual HostResult<HostValue> make_date(double ms) = 0;                                 // 34
  virtual HostResult<HostValue> make_array(std::vector<HostValue> values) = 0;            // 35
  virtual HostResult<HostValue> make_object() = 0;                                        // 36
  virtual HostResult<void> set_property(HostValue object, std::string_view name, HostValue value) = 0;  // 37
  virtual HostResult<HostValue> make_from_json(const qel_util::JsonValue& value) = 0;     // 38
  virtual HostResult<HostValue> make_file(FileRecord file) = 0;                           // 39
  virtual HostResult<HostValue> make_blob(BlobRecord blob) = 0;                           // 40
  virtual HostResult<HostValue> make_function(NativeClosure closure) = 0;                 // 41
  virtual HostResult<HostValue> make_reactive(std::shared_ptr<ReactiveValue> value) = 0;  // 42
  virtual HostResult<HostValue> make_class_instance(SharedNativeObject object) = 0;       // 43
  // 44 to 50: the call itself and the runtime.
  virtual HostValue argument(uint64_t index) = 0;                                         // 44
  virtual HostValue this_value() = 0;                                                     // 45
  virtual HostResult<HostValue> construct(SharedNativeObject object) = 0;                 // 46
  // The runtime's services; a host whose runtime has none installed grants
  // nothing, the read logged naming `caller`.
  virtual ServiceContext service_context(
      std::source_location caller = std::source_location::current()) = 0;  // 47
  virtual void defer(std::unique_ptr<DeferredItem> item) = 0;                             // 48
  virtual std::optional<std::vector<uint8_t>> blob_url_data(std::string_view url) = 0;    // 49
  virtual std::unique_ptr<CallbackHandle> callback_handle(std::function<void()> closure) = 0;  // 50
};

// The scalar of a value: a boolean, a number, a text, or the date of an
// object the host reads as a date; none for null, undefined, arrays,
// functions and other objects. Never fails.
HostScalar to_scalar(ValueHost& host, HostValue v);

}  // namespace qel_core::element
