/*
 * Turns a script's `Image.getSize` and `Image.prefetch` calls into promises. Both go through one
 * function, which decodes the source argument and then takes one of three ways: reject at once,
 * settle at once from a blob's bytes, or queue an image-size request to the core. On the queued
 * way, the call id links the promise to the spawned future, and `finish` runs as the promise's
 * `then` handler to shape the answer. What `finish` needs to know about the call travels in five
 * script values bound to it, so no state is kept between the turns here.
 */
#include "qel_js/ui/image_service.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "qel_core/ambient/ambient.h"
#include "qel_core/messages/density_variants.h"
#include "qel_core/messages/image_prepare.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/records/node_id.h"
#include "qel_js/context/binding_error.h"
#include "qel_js/context/handles.h"
#include "qel_js/context/native_functions.h"
#include "qel_js/context/state.h"
#include "qel_js/host/host.h"
#include "qel_js/services/asked.h"
#include "qel_js/services/results.h"
#include "qel_js/services/runtime.h"
#include "qel_js/ui/components.h"
#include "qel_js/ui/image_sources.h"

namespace qel_js::inline ui::image_service {

namespace {

namespace op = qel_core::messages;
using binding_error::BindingError;
using binding_error::ErrorClass;

// The numbers matter: `ask_platform` stores them as an int in data[0] and `finish` casts them
// back.
enum class Ask : int32_t { Size = 0, Prefetch = 1 };

const char* method_name(Ask ask) { return ask == Ask::Size ? "Image.getSize" : "Image.prefetch"; }

// Only a string's description gets quotes, so the message tells a string from another kind of
// value with the same text.
std::string got(JSContext* ctx, JSValueConst value) {
  const std::string text = host::describe_value(ctx, value);
  return JS_IsString(value) ? "\"" + text + "\"" : text;
}

// The display's pixel ratio as the last environment record told it; 1
// before the first.
float display_scale(state::JsContextState& st) {
  // The shared pointer keeps the record alive while the raw pointer below reads from it, even if
  // the context takes a newer record.
  std::shared_ptr<const void> held = st.environment.borrow()->record;
  const auto* environment = static_cast<const qel_core::ambient::AmbientEnvironment*>(held.get());
  return environment != nullptr ? environment->pixel_ratio : 1.0f;
}

// A call promise settled at once.
JSValue settled_now(JSContext* ctx, state::JsContextState& st, components::CallOutcome outcome) {
  // The promise must exist under this id before settle_call, which finds it by the id. A true
  // result from settle_call is handled as a pending exception, so the promise is freed and
  // JS_EXCEPTION returned.
  const uint32_t id = native_functions::next_call_id(st.natives);
  JSValue promise = components::new_call_promise(ctx, id);
  if (JS_IsException(promise)) return promise;
  if (components::settle_call(ctx, id, std::move(outcome))) {
    JS_FreeValue(ctx, promise);
    return JS_EXCEPTION;
  }
  return promise;
}

// Rejects with a script value exactly as it was thrown, where `settled_now` would need a
// CallOutcome. The promise is not filed under a call id. `functions[0]` resolves and
// `functions[1]` rejects; both are owned here and are freed before the result is checked, so
// neither path leaks them.
JSValue rejected_with(JSContext* ctx, JSValueConst reason) {
  JSValue functions[2];
  JSValue promise = JS_NewPromiseCapability(ctx, functions);
  if (JS_IsException(promise)) return promise;
  JSValue r = JS_Call(ctx, functions[1], JS_UNDEFINED, 1, &reason);
  JS_FreeValue(ctx, functions[0]);
  JS_FreeValue(ctx, functions[1]);
  if (JS_IsException(r)) {
    JS_FreeValue(ctx, promise);
    return r;
  }
  JS_FreeValue(ctx, r);
  return promise;
}

JSValue size_value(JSContext* ctx, std::array<int32_t, 2> size) {
  handles::Value object(ctx, JS_NewObject(ctx));
  if (object.is_exception()) return JS_EXCEPTION;
  // JS_SetPropertyStr takes over the number it is given even when it fails, so on an error only
  // the object is left to free, which its handle does.
  if (JS_SetPropertyStr(ctx, object.get(), "width", JS_NewInt32(ctx, size[0])) < 0 ||
      JS_SetPropertyStr(ctx, object.get(), "height", JS_NewInt32(ctx, size[1])) < 0) {
    return JS_EXCEPTION;
  }
  return object.release();
}

// The reply of the platform's answer, run on the answer {width, height}:
// data[0] the kind of call, data[1] the variant's scale, data[2] whether a
// size was declared, data[3] and data[4] the declared width and height.
JSValue finish(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int, JSValueConst* data) {
  int32_t ask = 0;
  if (JS_ToInt32(ctx, &ask, data[0]) < 0) return JS_EXCEPTION;
  // A prefetch has no result to shape, so it leaves before the answer or the other bound values
  // are read.
  if (static_cast<Ask>(ask) == Ask::Prefetch) return JS_UNDEFINED;
  std::array<int32_t, 2> declared{};
  // A declared size wins over the loaded pixels and is not divided by the scale: an image declared
  // as 10 by 20 gives {10, 20} even if the 2x variant was loaded.
  if (JS_ToBool(ctx, data[2])) {
    if (JS_ToInt32(ctx, &declared[0], data[3]) < 0 || JS_ToInt32(ctx, &declared[1], data[4]) < 0) return JS_EXCEPTION;
    return size_value(ctx, declared);
  }
  double scale = 1;
  if (JS_ToFloat64(ctx, &scale, data[1]) < 0) return JS_EXCEPTION;
  const JSValueConst answer = argc > 0 ? argv[0] : JS_UNDEFINED;
  std::array<int32_t, 2> pixels{};
  handles::Value w = handles::property(ctx, answer, "width");
  handles::Value h = handles::property(ctx, answer, "height");
  if (JS_ToInt32(ctx, &pixels[0], w.get()) < 0 || JS_ToInt32(ctx, &pixels[1], h.get()) < 0) return JS_EXCEPTION;
  // With scale 2, loaded pixels of 200 by 101 give 100 by 51, as 50.5 rounds away from zero.
  return size_value(ctx, op::logical_size(pixels, static_cast<float>(scale)));
}

// The pixel size of the image at `url`, asked of the core as an image-size
// request of the run queue: the core refuses a source outside the media
// grant, and asks the platform, which loads the image, for any other.
native_functions::PendingFuture size_request(std::string url) {
  namespace task = qel_core::executor;
  using Pixels = std::array<int32_t, 2>;
  using Work = services::asked::Asked<task::ImageSizeAnswer, Pixels>;
  Work work(
      nullptr,
      [url = std::move(url)](task::ReplyRef<task::ImageSizeAnswer> reply) {
        return services::asked::record_of(task::TaskRecord::Kind::ImageSize, task::ImageSizeTask{url, std::move(reply)});
      },
      [](task::ImageSizeAnswer answer) { return answer; });
  // The second function builds the script object through the host interface. The first step that
  // fails ends it with a ServiceError, and the partly filled object is dropped.
  return services::results::adapt(
      std::move(work), [](value_host::ScriptValueHost& host, Pixels pixels) -> services::results::Converted {
        auto object = host.make_object();
        if (!object) return std::unexpected(task::ServiceError{object.error()});
        for (const auto& [name, number] : {std::pair<const char*, int32_t>{"width", pixels[0]}, {"height", pixels[1]}}) {
          if (auto set = host.set_property(object->get(), name, host.make_number(number)); !set) {
            return std::unexpected(task::ServiceError{set.error()});
          }
        }
        return std::move(*object);
      });
}

JSValue ask_platform(JSContext* ctx, Ask ask, int argc, JSValueConst* argv) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_ThrowInternalError(ctx, "no context state");
  const JSValueConst src = argc > 0 ? argv[0] : JS_UNDEFINED;
  image_sources::ErrorSlot slot;
  std::optional<op::ImageSource> source = image_sources::decode_image_source(ctx, src, slot);
  // This check has to come before the one on `source`: a getter that throws reads as undefined, so
  // the decode may return no source or one that lacks a field. For a `url` getter that throws e,
  // the promise rejects with e and not with the TypeError.
  if (slot.error) return rejected_with(ctx, slot.error->get());
  // A bare '' already decodes to no source, but {url: ''} decodes to a source with an empty URL,
  // so the URL is tested too.
  if (!source || source->url.empty()) {
    return settled_now(ctx, *st,
                       BindingError{ErrorClass::TypeError,
                                    fmt::format(fmt::runtime(kSourceShape), method_name(ask), got(ctx, src)), {}});
  }
  // A blob the script holds is answered from its bytes.
  if (JS_IsString(src)) {
    // Null means that the URL is no `blob:` URL or is not registered; the call then goes on to the
    // platform like any other. An imported image object does not enter this branch, even when its
    // `url` starts with `blob:`.
    if (std::shared_ptr<const op::ImageSource> blob = image_sources::blob_bytes_source(ctx, *source)) {
      if (ask == Ask::Prefetch) return settled_now(ctx, *st, components::outcome_of(qel_core::records::AnswerValue{}));
      const std::optional<std::pair<float, float>> size = op::natural_size(*blob);
      if (!size) {
        return settled_now(ctx, *st,
                           BindingError{ErrorClass::Error, fmt::format(fmt::runtime(kNoHeaderSize), source->url), {}});
      }
      const std::array<int32_t, 2> whole_size{op::whole_pixels(size->first), op::whole_pixels(size->second)};
      // The size is captured by value and the object is made only when the maker runs, in the
      // context handed to it.
      return settled_now(ctx, *st, components::ValueMaker([whole_size](JSContext* c) -> qel_util::Result<JSValue> {
                           return size_value(c, whole_size);
                         }));
    }
  }
  // Read from the source as the script gave it, before a variant is picked, so the declared size
  // does not depend on the display.
  const std::optional<std::array<int32_t, 2>> declared = op::declared_whole_size(*source);
  op::ResolvedImage variant = op::variant_for_display(*source, display_scale(*st));
  // The answer comes in a later turn, after the promise is filed; the
  // reply turns the pixels into the call's result, a failure passes on.
  const uint32_t id = native_functions::next_call_id(st->natives);
  // The handle frees the promise on each early return below.
  handles::Value promise(ctx, components::new_call_promise(ctx, id));
  if (promise.is_exception()) return JS_EXCEPTION;
  // Only `url` is moved out of `variant`; its `scale` is still read for the bound values.
  if (!native_functions::queue_spawn(ctx, size_request(std::move(variant.url)), id)) return JS_EXCEPTION;
  // The order must match what `finish` reads. A prefetch of a 2x variant with no declared size
  // binds {1, 2.0, false, 0, 0}. Numbers and booleans hold no reference, so nothing in this array
  // has to be freed.
  JSValue data[5] = {JS_NewInt32(ctx, static_cast<int32_t>(ask)), JS_NewFloat64(ctx, variant.scale),
                     JS_NewBool(ctx, declared.has_value()), JS_NewInt32(ctx, declared ? (*declared)[0] : 0),
                     JS_NewInt32(ctx, declared ? (*declared)[1] : 0)};
  handles::Value reply(ctx, JS_NewCFunctionData(ctx, finish, 1, 0, 5, data));
  if (reply.is_exception()) return JS_EXCEPTION;
  handles::Value then = handles::property(ctx, promise.get(), "then");
  if (then.is_exception()) return JS_EXCEPTION;
  JSValueConst args[1] = {reply.get()};
  // The script gets the promise that `then` returns, not the one filed under the id. With no
  // rejection handler given, a failure of the filed promise rejects this one with the same reason.
  return JS_Call(ctx, then.get(), promise.get(), 1, args);
}

}  // namespace

JSValue get_size(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  return ask_platform(ctx, Ask::Size, argc, argv);
}

JSValue prefetch(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  return ask_platform(ctx, Ask::Prefetch, argc, argv);
}

// Each call makes a new object. The handle owns it until release, so a failed install frees it.
JSValue image_value(JSContext* ctx) {
  handles::Value object(ctx, JS_NewObject(ctx));
  if (object.is_exception()) return JS_EXCEPTION;
  if (!services::runtime::install_service_object(ctx, object.get(), "qel", "Image")) return JS_EXCEPTION;
  return object.release();
}

}  // namespace qel_js::ui::image_service
