/*
 * Builds the service objects and instance classes that the runtime modules expose to scripts. Most
 * builders hand on an object made by the module that owns the behaviour; the image, web view and
 * host objects are put together here from member lists. In those lists a member joins a script
 * name, its parameters and a body, and the call style decides how the result reaches the script.
 * The builders hold no state of their own.
 */
#include "qel_js/services/objects.h"

#include "qel_core/executor/requests.h"
#include "qel_js/context/host_channel.h"
#include "qel_js/services/audio_player_class.h"
#include "qel_js/services/bindings.h"
#include "qel_js/services/net_module.h"
#include "qel_js/services/websocket_module.h"
#include "qel_js/services/process_module.h"
#include "qel_js/services/results.h"
#include "qel_js/services/sound_class.h"
#include "qel_js/services/storage.h"
#include "qel_js/ui/application.h"
#include "qel_js/ui/image_service.h"
#include "qel_js/ui/url_scheme.h"

namespace qel_js::services::objects {
namespace {

using library::CallStyle;
using library::deferred;
using library::Params;
using library::unbuilt;
using native_functions::ClassMember;
using native_functions::MemberKind;
using native_functions::NativeClass;

constexpr CallStyle kPlain = CallStyle::Plain;
constexpr CallStyle kCommand = CallStyle::Command;
constexpr CallStyle kPromise = CallStyle::Promise;
constexpr CallStyle kService = CallStyle::ServicePromise;

// Shortens the member-list builders below; `spread` and `is_default` are passed through unchanged
// and stay false unless a builder sets them.
ServiceObject object(std::string type_name, std::string name, std::vector<native_functions::FunctionEntry> members,
                     bool spread = false, bool is_default = false) {
  return library::service_object(std::move(type_name), std::move(name), std::move(members), spread, is_default);
}

Params one(const char* name) { return {{name}}; }
const Params kListener = {{"event"}, {"listener"}};

// A ServicePromise member answered by a boolean question to the core.
native_functions::FunctionEntry boolean_question(std::string name, qel_core::executor::ByteQuery (*ask)()) {
  // `ask` is a plain function pointer captured by value. It runs inside the body, so the question
  // goes out anew on each call from a script and not while the object is being built.
  return deferred(std::move(name), kService, {}, [ask](value_host::ScriptValueHost&) -> native_functions::AsyncResult {
    return results::adapt(results::BooleanQuery(ask()), results::bool_value);
  });
}

}  // namespace

// The function set comes ready from the ui module, so only the type name is added; `url_scheme`
// below works the same way.
ServiceObject application() {
  ServiceObject out;
  out.type_name = "qel_core::runtime::desktop::Application";
  out.object = ui::application::application_functions();
  return out;
}

ServiceObject keyboard() { return bindings::keyboard(); }

ServiceObject image() {
  return object("qel_core::runtime::image::Image", "Image",
                {library::answered_by("getSize", kPromise, one("src"), image_service::get_size),
                 library::answered_by("prefetch", kPromise, one("src"), image_service::prefetch)});
}

ServiceObject device() { return bindings::device(); }

ServiceObject fonts() { return bindings::fonts(); }

ServiceObject accessibility() { return bindings::accessibility(); }

ServiceObject url_scheme() {
  ServiceObject out;
  out.type_name = "qel_core::runtime::url_scheme::UrlScheme";
  out.object = ui::url_scheme::url_scheme_set();
  return out;
}

// The three members take no arguments and differ only in the question they put to the core.
ServiceObject web_view() {
  namespace ask = qel_core::executor;
  return object("qel_core::runtime::webview::WebView", "WebView",
                {boolean_question("inputAvailable", ask::takes_input),
                 boolean_question("evaluateAvailable", ask::evaluates_scripts),
                 boolean_question("available", ask::exists)});
}

ServiceObject storage() { return services::storage::storage_service(); }

// Both members take a name and arguments, but `call` gives the script a promise while `post` is a
// plain call without one, so only `call` has `options`.
ServiceObject host() {
  return object("qel_core::runtime::host::Host", "host",
                {deferred("call", kPromise, {{"name"}, {"args", true}, {"options", true}}, host_channel::call_body),
                 library::plain("post", {{"name"}, {"args", true}}, host_channel::post_body)});
}

ServiceObject fps() { return bindings::fps(); }

ServiceObject back_handler() { return bindings::back_handler(); }

ServiceObject haptics() { return bindings::haptics(); }

ServiceObject os() { return bindings::os(); }

ServiceObject process() { return process_module::process_service(); }

ServiceObject net() { return net_module::net_service(); }

ServiceObject web_socket() { return websocket_module::websocket_service(); }


// The class getters return references to class objects owned by their modules, unlike the service
// builders above, which return an object by value.
const NativeClass& sound_class() { return sound_class::sound_class(); }

const NativeClass& audio_player_class() { return audio_player_class::audio_player_class(); }

const NativeClass& socket_class() { return net_module::socket_class(); }

const NativeClass& web_socket_connection_class() { return websocket_module::connection_class(); }

}  // namespace qel_js::services::objects
