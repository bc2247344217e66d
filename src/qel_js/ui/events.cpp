/*
 * Delivers element events to script handlers and converts their payloads into script values.
 * `dispatch_element_event` passes window events and touches on to their own modules; for the rest
 * it finds the node's handler for the event kind, builds the argument, grants access to dropped or
 * pasted files and calls the handler. `handler_argument` picks the shapes that depend on the kind
 * and leaves the others to `payload_to_js`, which goes by payload type alone. Builders answer
 * false or the exception marker while the exception stays pending, and `handle_exception` then
 * offers it to the owner's boundary or reports it to the host.
 */
#include "qel_js/ui/events.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <tuple>
#include <variant>

#include "qel_core/net/mime.h"
#include "qel_core/services/granted_files.h"
#include "qel_js/protocol/json.h"
#include "qel_js/dom/dom.h"
#include "qel_js/context/globals.h"
#include "qel_js/context/handles.h"
#include "qel_js/context/host_channel.h"
#include "qel_js/context/state.h"
#include "qel_js/ui/event_objects.h"
#include "qel_js/ui/signals.h"
#include "qel_js/ui/touch.h"
#include "qel_js/ui/window.h"
#include "qel_js/web/blob.h"

namespace qel_js::inline ui::events {

namespace {

namespace ev = qel_core::records;
namespace eo = event_objects;

// The event kinds that get special treatment here. They are compared with the kind passed to the
// dispatch, which is also the key in a node's handler list, so the numbers have to agree with the
// side that sends events.
constexpr uint8_t kPressKind = 0;
constexpr uint8_t kLongPressKind = 1;
constexpr uint8_t kMediaLoadKind = 7;
constexpr uint8_t kChangeKind = 9;
constexpr uint8_t kPressDownKind = 13;
constexpr uint8_t kPressUpKind = 14;
constexpr uint8_t kRemovedModalKind = 21;
constexpr uint8_t kTouchKind = 39;
constexpr uint8_t kSelectionKind = 40;
constexpr uint8_t kContentSizeKind = 45;
constexpr uint8_t kFileDropKind = 55;
constexpr uint8_t kPasteKind = 67;
constexpr uint8_t kWindowKind = 76;
// A wheel delta's unit as the script reads it.
constexpr std::string_view kWheelLines = "lines";
constexpr std::string_view kWheelPoints = "points";

JSValue point_value(JSContext* ctx, ev::PointF p) { return eo::point_object(ctx, p.x, p.y); }

JSValue modifiers_value(JSContext* ctx, const ev::Modifiers& m) {
  return eo::modifiers_object(ctx, m.control, m.alt, m.shift, m.platform, m.alt_graph);
}

// "left", "right", "middle", "back", "forward"; null for none.
JSValue button_value(JSContext* ctx, uint8_t button) {
  static constexpr const char* kNames[] = {"left", "right", "middle", "back", "forward"};
  // The bound is the table's length; 5 and above mean no button and give null.
  if (button < 5) return JS_NewString(ctx, kNames[button]);
  return JS_NULL;
}

// The `&&` chain matters here and in the builders below: each value is created just before the
// `put` that consumes it, so when one step fails the later values are not created and nothing is
// left to free.
bool put_positions(JSContext* ctx, JSValueConst o, ev::PointF position, ev::PointF page) {
  return eo::put(ctx, o, "position", point_value(ctx, position)) &&
         eo::put(ctx, o, "pagePosition", point_value(ctx, page));
}

bool put_press(JSContext* ctx, JSValueConst o, const ev::PointerClick& p) {
  return put_positions(ctx, o, p.position, p.page_position) && eo::put(ctx, o, "modifiers", modifiers_value(ctx, p.modifiers)) &&
         eo::put_number(ctx, o, "clickCount", p.click_count);
}

bool put_pan(JSContext* ctx, JSValueConst o, const ev::PanRecord& pan, bool cancelled) {
  if (!eo::put_bool(ctx, o, "cancelled", cancelled) || !eo::put(ctx, o, "origin", point_value(ctx, pan.origin)) ||
      !eo::put(ctx, o, "translation", point_value(ctx, pan.translation)) ||
      !eo::put(ctx, o, "velocity", point_value(ctx, pan.velocity))) {
    return false;
  }
  // `value` only when a value is known, with the coordinates that are.
  if (!pan.value_x && !pan.value_y) return true;
  return eo::put(ctx, o, "value", eo::object_with(ctx, [&](JSValueConst v) {
                   // A coordinate that is not known is left out instead of set to zero: with just
                   // `value_y` known as 12, the handler reads {y: 12}.
                   return (!pan.value_x || eo::put_number(ctx, v, "x", *pan.value_x)) &&
                          (!pan.value_y || eo::put_number(ctx, v, "y", *pan.value_y));
                 }));
}


// An array with `make(item)` for each item, in order. On failure the array is freed and the
// exception marker returned with the exception still pending, so the caller's `put` fails in turn.
template <class T, class Make>
JSValue array_of(JSContext* ctx, const std::vector<T>& items, Make&& make) {
  JSValue array = JS_NewArray(ctx);
  if (JS_IsException(array)) return array;
  for (uint32_t i = 0; i < items.size(); ++i) {
    JSValue item = make(items[i]);
    // Setting the element consumes `item` even when it fails, and an exception marker holds no
    // reference, so only the array needs releasing.
    if (JS_IsException(item) || JS_SetPropertyUint32(ctx, array, i, item) < 0) {
      JS_FreeValue(ctx, array);
      return JS_EXCEPTION;
    }
  }
  return array;
}

// A touch record that reaches a handler outside the responder system.
bool put_touch(JSContext* ctx, JSValueConst o, const qel_core::input::TouchEvent& touch) {
  static constexpr const char* kPhases[] = {"start", "move", "end", "cancel"};
  const auto phase = static_cast<uint8_t>(touch.detail.phase);
  // The mask keeps the index inside the four names whatever the phase byte holds; 5, for instance,
  // would read as "move".
  if (!eo::put(ctx, o, "phase", JS_NewString(ctx, kPhases[phase & 3])) ||
      !eo::put_number(ctx, o, "timestamp", touch.timestamp)) {
    return false;
  }
  return eo::put(ctx, o, "points", array_of(ctx, touch.points, [&](const qel_core::input::TouchPoint& p) {
                   // Each point repeats the timestamp of the whole touch event, while its
                   // coalesced samples carry their own.
                   return eo::object_with(ctx, [&](JSValueConst t) {
                     return eo::put_number(ctx, t, "identifier", p.identifier) &&
                            eo::put_number(ctx, t, "target", p.target) &&
                            eo::put(ctx, t, "path", array_of(ctx, p.words, [&](uint32_t id) {
                                      return JS_NewNumber(ctx, id);
                                    })) &&
                            eo::put_number(ctx, t, "pageX", p.page_x) && eo::put_number(ctx, t, "pageY", p.page_y) &&
                            eo::put_number(ctx, t, "locationX", p.location_x) &&
                            eo::put_number(ctx, t, "locationY", p.location_y) &&
                            eo::put_bool(ctx, t, "changed", p.changed != 0) &&
                            eo::put(ctx, t, "pointerType", eo::pointer_type_value(ctx, p.pointer_type)) &&
                            eo::put_number(ctx, t, "pressure", p.pressure) &&
                            eo::put_number(ctx, t, "tiltX", p.tilt_x) && eo::put_number(ctx, t, "tiltY", p.tilt_y) &&
                            eo::put_bool(ctx, t, "eraser", p.eraser != 0) &&
                            eo::put_bool(ctx, t, "barrel", p.barrel != 0) &&
                            eo::put(ctx, t, "coalesced", eo::samples_array(ctx, p.coalesced)) &&
                            eo::put_number(ctx, t, "timestamp", touch.timestamp);
                   });
                 }));
}

// Strings are made from pointer and length, so a text with a zero byte inside is not cut short.
JSValue strings_array(JSContext* ctx, const std::vector<std::string>& texts) {
  return array_of(ctx, texts, [&](const std::string& t) { return JS_NewStringLen(ctx, t.data(), t.size()); });
}

// `uris`, then `mimeTypes`: each URI's type by its file name, then the
// further types the drop names.
bool put_uris_and_types(JSContext* ctx, JSValueConst o, const std::vector<std::string>& uris,
                        const std::vector<std::string>& further = {}) {
  // The types of the URIs come first and in the same order, so `mimeTypes[i]` belongs to
  // `uris[i]`. With two URIs and one further type the array has three entries, the last belonging
  // to no URI.
  std::vector<std::string> types;
  types.reserve(uris.size() + further.size());
  for (const std::string& uri : uris) types.emplace_back(qel_core::mime::for_uri(uri));
  types.insert(types.end(), further.begin(), further.end());
  return eo::put(ctx, o, "uris", strings_array(ctx, uris)) && eo::put(ctx, o, "mimeTypes", strings_array(ctx, types));
}

// A script File over a dropped or pasted file's bytes (shared, not copied).
JSValue file_value(JSContext* ctx, const ev::DroppedFile& file, double last_modified_ms) {
  return web::blob::make_file(ctx, file.name, file.type, web::blob::SourceRef{web::blob::from_shared(file.bytes), {}},
                              last_modified_ms);
}

// {file, status, name, type, size} of a dropped file: `file` a File when
// its content was read ("read"), else null ("tooLarge").
JSValue dropped_file_value(JSContext* ctx, const ev::DroppedFile& file) {
  return eo::object_with(ctx, [&](JSValueConst o) {
    // Missing bytes are what marks a file as not read; its name, type and size are still given to
    // the script.
    const bool read = file.bytes != nullptr;
    JSValue made = JS_NULL;
    if (read) {
      // A file without a modification time, or with one before 1970 for which the conversion has
      // no answer, is dated now.
      const std::optional<double> modified = file.modified ? filetime_to_unix_ms(*file.modified) : std::nullopt;
      made = file_value(ctx, file, modified ? *modified : globals::wall_now_ms(ctx));
    }
    return eo::put(ctx, o, "file", made) && eo::put_string(ctx, o, "status", read ? "read" : "tooLarge") &&
           eo::put_string(ctx, o, "name", file.name) && eo::put_string(ctx, o, "type", file.type) &&
           eo::put_number(ctx, o, "size", static_cast<double>(file.size));
  });
}

bool put_drop(JSContext* ctx, JSValueConst o, const ev::DropRecord& drop) {
  if (!put_uris_and_types(ctx, o, drop.uris, drop.mime_types) ||
      !eo::put(ctx, o, "links", strings_array(ctx, drop.links)) ||
      !eo::put(ctx, o, "files", array_of(ctx, drop.files, [&](const ev::DroppedFile& f) {
                 return dropped_file_value(ctx, f);
               }))) {
    return false;
  }
  // The position is optional. Without one the property is left out, and the drop still counts as
  // filled.
  return !drop.page_position || eo::put(ctx, o, "pagePosition", point_value(ctx, *drop.page_position));
}

// {text, html, files, tooLarge, uris}: the read files as Files dated now,
// the others by name, type and size.
bool put_paste(JSContext* ctx, JSValueConst o, const ev::ClipboardRecord& paste) {
  // Splits the files by whether their bytes were read, keeping their order within each group.
  std::vector<ev::DroppedFile> read, too_large;
  for (const ev::DroppedFile& f : paste.files) (f.bytes != nullptr ? read : too_large).push_back(f);
  // Read once, so all files of one paste carry the same date.
  const double now = globals::wall_now_ms(ctx);
  return eo::put_string(ctx, o, "text", paste.text) && eo::put_string(ctx, o, "html", paste.html) &&
         eo::put(ctx, o, "files", array_of(ctx, read, [&](const ev::DroppedFile& f) { return file_value(ctx, f, now); })) &&
         eo::put(ctx, o, "tooLarge", array_of(ctx, too_large, [&](const ev::DroppedFile& f) {
                   return eo::object_with(ctx, [&](JSValueConst t) {
                     return eo::put_string(ctx, t, "name", f.name) && eo::put_string(ctx, t, "type", f.type) &&
                            eo::put_number(ctx, t, "size", static_cast<double>(f.size));
                   });
                 })) &&
         eo::put(ctx, o, "uris", strings_array(ctx, paste.uris));
}

// The URIs whose files a handler of `kind` may read once the event is
// delivered: those of a file drop, and of a paste; none for other events.
const std::vector<std::string>* granted_uris(uint8_t kind, const ev::EventPayload& payload) {
  // Both kind and payload type have to match: the same drag payload delivered under another kind
  // grants nothing. The pointer returned leads into `payload` and is valid as long as that is.
  if (kind == kFileDropKind) {
    if (const auto* drag = std::get_if<ev::FileDragPayload>(&payload)) return &drag->uris;
    if (const auto* drag = std::get_if<ev::PositionedFileDragPayload>(&payload)) return &drag->uris;
    if (const auto* drop = std::get_if<ev::DataDropPayload>(&payload); drop != nullptr && drop->record) {
      return &drop->record->uris;
    }
  }
  if (const auto* paste = std::get_if<ev::ClipboardContent>(&payload); paste != nullptr && kind == kPasteKind &&
                                                                        paste->record) {
    return &paste->record->uris;
  }
  return nullptr;
}

// Tells whether the name occurs at all. A field whose value is null still counts as present.
bool has_field(const ev::FieldList& list, std::string_view key) {
  for (const ev::Field& f : list.fields)
    if (f.key == key) return true;
  return false;
}

// The first entry with this name, the same one `put_fields` would keep, or null when there is
// none. The pointer leads into `list`.
const ev::FieldValue* field(const ev::FieldList& list, std::string_view key) {
  for (const ev::Field& f : list.fields)
    if (f.key == key) return &f.value;
  return nullptr;
}

// Sets the fields on `o` in list order, skipping the names in `skip`; the
// first entry of a repeated name wins.
bool put_fields(JSContext* ctx, JSValueConst o, const ev::FieldList& list,
                std::initializer_list<std::string_view> skip = {}) {
  for (size_t i = 0; i < list.fields.size(); ++i) {
    const ev::Field& f = list.fields[i];
    if (std::find(skip.begin(), skip.end(), std::string_view(f.key)) != skip.end()) continue;
    bool earlier = false;
    // Looks back over the entries before this one. For a=1, b=2, a=3 the third entry is passed
    // over and the object is {a: 1, b: 2}.
    for (size_t j = 0; j < i && !earlier; ++j) earlier = list.fields[j].key == f.key;
    if (earlier) continue;
    if (!eo::put(ctx, o, f.key.c_str(), value_to_js(ctx, f.value))) return false;
  }
  return true;
}

// A press with every number zero and no modifier held, for press events
// that carry no position.
JSValue zero_press_object(JSContext* ctx) {
  // Gives handlers the same shape as a real press, so reading `position.x` or `modifiers.shift`
  // works without a check.
  return eo::object_with(ctx, [&](JSValueConst o) { return put_press(ctx, o, ev::PointerClick{{}, {}, 0, {}}); });
}

// The argument of a handler of `kind`: the dispatch's special objects, else
// the payload's own conversion.
JSValue handler_argument(JSContext* ctx, uint8_t kind, const ev::EventPayload& payload) {
  // Runs ahead of the general conversion, which would turn a missing payload into undefined.
  if (std::holds_alternative<ev::NoPayload>(payload) &&
      (kind == kPressKind || kind == kLongPressKind || kind == kPressDownKind || kind == kPressUpKind)) {
    return zero_press_object(ctx);
  }
  // Under the change kind the text is named `value`; under any other kind the same payload falls
  // through and is named `text`.
  if (const auto* change = std::get_if<ev::TextChange>(&payload); change != nullptr && kind == kChangeKind) {
    return value_object(ctx, change->text);
  }
  if (const auto* fields = std::get_if<ev::FieldList>(&payload)) {
    // The kind alone does not settle the shape: without a "duration" field, or without "text" in
    // the selection case below, the fields are passed on as a flat object. A content-size event
    // needs no such field.
    if (kind == kMediaLoadKind && has_field(*fields, "duration")) return media_load_object(ctx, *fields);
    if (kind == kSelectionKind && has_field(*fields, "text")) return selection_object(ctx, *fields);
    if (kind == kContentSizeKind) return content_size_object(ctx, *fields);
  }
  return payload_to_js(ctx, payload);
}

// Offers a handler's exception to the boundary of the node's owner, else
// reports it through the host.
void handle_exception(JSContext* ctx, std::optional<signals::ReactiveHandle> owner) {
  state::JsContextState& st = dom::context_state_or_stop(ctx);
  if (owner) {
    // Takes the pending exception off the context, which the boundary gets to see first. The
    // handle keeps ownership, so a refused exception can be thrown again below.
    handles::Value exception = handles::take_exception(ctx);
    if (signals::offer_to_boundary(ctx, st, exception, *owner)) {
      JSValue written = signals::finish_call(ctx, st, JS_UNDEFINED);
      // A boundary took the exception and the work that followed went through, so nothing is left
      // to report. If finishing fails, the new exception falls through to the report.
      if (!JS_IsException(written)) return;
    } else {
      // No boundary wanted it, so it becomes pending again, the state in which the report below
      // expects it.
      JS_Throw(ctx, exception.release());
    }
  }
  if (st.shared != nullptr && st.shared->host != nullptr) host::report_pending_exception(*st.shared->host, ctx, JS_EXCEPTION);
}

}  // namespace

std::optional<double> filetime_to_unix_ms(uint64_t filetime) {
  // 100 ns intervals from 1601-01-01 to 1970-01-01.
  constexpr uint64_t kUnixEpoch = 116'444'736'000'000'000ULL;
  // Earlier times have to be turned away before the subtraction, which would wrap around in
  // unsigned arithmetic.
  if (filetime < kUnixEpoch) return std::nullopt;
  const uint64_t since = filetime - kUnixEpoch;
  // Whole seconds times 1000, plus the milliseconds of the rest. For 15,006,789 intervals that is
  // 1 second and a rest of 5,006,789, giving 1000 + 500 = 1500; anything below a millisecond is
  // cut off.
  return static_cast<double>(since / 10'000'000 * 1'000 + since % 10'000'000 / 10'000);
}

JSValue value_to_js(JSContext* ctx, const ev::FieldValue& value) {
  return std::visit(
      [&](const auto& v) -> JSValue {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ev::NullValue>) {
          return JS_NULL;
        } else if constexpr (std::is_same_v<T, bool>) {
          return JS_NewBool(ctx, v);
        } else if constexpr (std::is_same_v<T, double>) {
          return JS_NewNumber(ctx, v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          return JS_NewStringLen(ctx, v.data(), v.size());
        } else if constexpr (std::is_same_v<T, ev::PointF>) {
          return eo::point_object(ctx, v.x, v.y);
        } else if constexpr (std::is_same_v<T, ev::SizeF>) {
          return eo::size_object(ctx, v.width, v.height);
        } else {
          // Takes whichever alternatives are not named above and reads x, y, width and height from
          // them, so a new alternative without these members fails to compile until it gets its
          // own branch.
          return eo::rect_object(ctx, v.x, v.y, v.width, v.height);
        }
      },
      value);
}

// A flat object with one property for each distinct field name.
JSValue fields_object(JSContext* ctx, const ev::FieldList& fields) {
  return eo::object_with(ctx, [&](JSValueConst o) { return put_fields(ctx, o, fields); });
}

// {value: text}, the argument of a change handler.
JSValue value_object(JSContext* ctx, std::string_view text) {
  return eo::object_with(ctx, [&](JSValueConst o) { return eo::put_string(ctx, o, "value", text); });
}

// Moves width and height into a nested `size` and leaves the other fields flat: duration 3, width
// 640, height 480 becomes {duration: 3, size: {width: 640, height: 480}}.
JSValue media_load_object(JSContext* ctx, const ev::FieldList& fields) {
  return eo::object_with(ctx, [&](JSValueConst o) {
    if (!put_fields(ctx, o, fields, {"width", "height"})) return false;
    return eo::put(ctx, o, "size", eo::object_with(ctx, [&](JSValueConst size) {
                     for (const char* name : {"width", "height"}) {
                       const ev::FieldValue* v = field(fields, name);
                       // A dimension that is not in the list is left out, so `size` is there in
                       // any case but may be empty.
                       if (v != nullptr && !eo::put(ctx, size, name, value_to_js(ctx, *v))) return false;
                     }
                     return true;
                   }));
  });
}

// Folds the four flat anchor and focus fields into two {key, offset} objects. anchorKey "a" with
// anchorOffset 3 becomes anchor: {key: "a", offset: 3}.
JSValue selection_object(JSContext* ctx, const ev::FieldList& fields) {
  return eo::object_with(ctx, [&](JSValueConst o) {
    if (!put_fields(ctx, o, fields, {"anchorKey", "anchorOffset", "focusKey", "focusOffset"})) return false;
    // `dragging` is filled in as false when the event does not carry it, so handlers find a
    // boolean there instead of undefined.
    if (!has_field(fields, "dragging") && !eo::put_bool(ctx, o, "dragging", false)) return false;
    for (const auto& [name, key, offset] : {std::tuple{"anchor", "anchorKey", "anchorOffset"},
                                            std::tuple{"focus", "focusKey", "focusOffset"}}) {
      const ev::FieldValue* k = field(fields, key);
      const ev::FieldValue* off = field(fields, offset);
      // An end needs both its key and its offset. With one of them missing the whole end is left
      // out, and the half that was given does not show up elsewhere, since `put_fields` skipped
      // it.
      if (k == nullptr || off == nullptr) continue;
      JSValue end = eo::object_with(ctx, [&](JSValueConst e) {
        return eo::put(ctx, e, "key", value_to_js(ctx, *k)) && eo::put(ctx, e, "offset", value_to_js(ctx, *off));
      });
      if (!eo::put(ctx, o, name, end)) return false;
    }
    return true;
  });
}

JSValue content_size_object(JSContext* ctx, const ev::FieldList& fields) {
  return eo::object_with(ctx, [&](JSValueConst o) { return eo::put(ctx, o, "size", fields_object(ctx, fields)); });
}

// Chooses the shape from the payload's type at compile time. The first branches return complete
// values; the last one fills a new object, and a failed `put` in it releases that object and
// yields the exception marker.
JSValue payload_to_js(JSContext* ctx, const ev::EventPayload& payload) {
  return std::visit(
      [&](const auto& p) -> JSValue {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, ev::NoPayload> || std::is_same_v<T, ev::WindowEvent>) {
          // A window's event is the window element's to read, not a handler's.
          return JS_UNDEFINED;
        } else if constexpr (std::is_same_v<T, ev::Json>) {
          return protocol::json_to_js(ctx, p.value);
        } else if constexpr (std::is_same_v<T, ev::FieldList>) {
          return fields_object(ctx, p);
        } else {
          return eo::object_with(ctx, [&](JSValueConst o) -> bool {
            if constexpr (std::is_same_v<T, ev::Offset>) {
              return eo::put(ctx, o, "offset", point_value(ctx, p.offset));
            } else if constexpr (std::is_same_v<T, ev::WholeSizePayload>) {
              return eo::put(ctx, o, "size", eo::size_object(ctx, p.width, p.height));
            } else if constexpr (std::is_same_v<T, ev::TextPayload>) {
              return eo::put_string(ctx, o, "message", p.text);
            } else if constexpr (std::is_same_v<T, ev::TextChange>) {
              return eo::put_string(ctx, o, "text", p.text);
            } else if constexpr (std::is_same_v<T, ev::Mouse>) {
              return put_positions(ctx, o, p.position, p.page_position) &&
                     eo::put(ctx, o, "modifiers", modifiers_value(ctx, p.modifiers)) &&
                     eo::put(ctx, o, "pressedButton", button_value(ctx, p.pressed_button)) &&
                     eo::put(ctx, o, "button", button_value(ctx, p.button)) &&
                     eo::put(ctx, o, "pointerType", eo::pointer_type_value(ctx, p.pointer_type)) &&
                     eo::put_number(ctx, o, "pressure", p.pressure) && eo::put_number(ctx, o, "tiltX", p.tilt_x) &&
                     eo::put_number(ctx, o, "tiltY", p.tilt_y);
            } else if constexpr (std::is_same_v<T, ev::Point>) {
              return put_positions(ctx, o, p.position, p.page_position) &&
                     eo::put(ctx, o, "modifiers", modifiers_value(ctx, p.modifiers)) &&
                     eo::put(ctx, o, "pointerType", eo::pointer_type_value(ctx, p.pointer_type));
            } else if constexpr (std::is_same_v<T, ev::PointerClick>) {
              return put_press(ctx, o, p);
            } else if constexpr (std::is_same_v<T, ev::WheelPayload>) {
              return eo::put(ctx, o, "delta", point_value(ctx, p.delta)) &&
                     eo::put_string(ctx, o, "deltaMode", p.lines != 0 ? kWheelLines : kWheelPoints) &&
                     put_positions(ctx, o, p.position, p.page_position) &&
                     eo::put(ctx, o, "modifiers", modifiers_value(ctx, p.modifiers));
            } else if constexpr (std::is_same_v<T, ev::PanPayload>) {
              // A pan and its cancellation have the same shape and differ in the `cancelled` flag
              // alone.
              return put_pan(ctx, o, p.pan, false);
            } else if constexpr (std::is_same_v<T, ev::PanCancelledPayload>) {
              return put_pan(ctx, o, p.pan, true);
            } else if constexpr (std::is_same_v<T, ev::TouchPayload>) {
              // Without a record the handler gets an empty object, not an exception.
              return p.record == nullptr || put_touch(ctx, o, *p.record);
            } else if constexpr (std::is_same_v<T, ev::CanvasImage>) {
              return eo::put_number(ctx, o, "id", p.request_id);
            } else if constexpr (std::is_same_v<T, ev::ClipboardContent>) {
              // A missing record is replaced by an empty one, so `files`, `tooLarge` and `uris`
              // are arrays a handler can loop over without a check. Drops below do the same.
              return put_paste(ctx, o, p.record ? *p.record : ev::ClipboardRecord{});
            } else if constexpr (std::is_same_v<T, ev::FileDragPayload>) {
              // These drags carry just URIs. The empty `files` and `links` give them the same keys
              // as a data drop, so one handler can serve both.
              return put_uris_and_types(ctx, o, p.uris) && eo::put(ctx, o, "files", JS_NewArray(ctx)) &&
                     eo::put(ctx, o, "links", JS_NewArray(ctx));
            } else if constexpr (std::is_same_v<T, ev::PositionedFileDragPayload>) {
              return put_uris_and_types(ctx, o, p.uris) && eo::put(ctx, o, "files", JS_NewArray(ctx)) &&
                     eo::put(ctx, o, "links", JS_NewArray(ctx)) &&
                     eo::put(ctx, o, "pagePosition", point_value(ctx, p.page_position));
            } else if constexpr (std::is_same_v<T, ev::DataDropPayload>) {
              return put_drop(ctx, o, p.record ? *p.record : ev::DropRecord{});
            } else {
              // Payload types without a branch of their own give an empty object.
              return true;
            }
          });
        }
      },
      payload);
}

void dispatch_element_event(JSContext* ctx, uint32_t node, uint8_t kind, const ev::EventPayload& payload) {
  // Taken out before the handler lookup: a window event goes to the window module, which gets the
  // node id and does the rest.
  if (const auto* window = std::get_if<ev::WindowEvent>(&payload); window != nullptr && kind == kWindowKind) {
    window::dispatch_window_event(ctx, node, *window);
    return;
  }
  if (const auto* touch = std::get_if<ev::TouchPayload>(&payload); touch != nullptr && kind == kTouchKind) {
    // Touches go to the responder system; an `onTouch` handler only
    // subscribes its element to them.
    if (touch->record) touch::dispatch_touch(ctx, *touch->record);
    return;
  }
  // Both outlive the lookup below. `handler` gets a reference of its own, because the script it
  // runs may remove the node or replace the handler while the call is under way.
  handles::Value handler;
  std::optional<signals::ReactiveHandle> owner;
  {
    handles::Value object(ctx, dom::node_for_id(ctx, node));
    const dom::NodeRecord* record = dom::node_of(ctx, object.get());
    if (kind == kRemovedModalKind) {
      // A removed modal's handler runs at most once; a live node's own
      // handler replaces what was kept for it.
      handles::Value kept(ctx, dom::take_dismiss_handler(ctx, node));
      // The kept handler is taken out of storage even when the node is still alive; in that case
      // it is dropped here and the node's own list decides.
      if (record == nullptr) handler = std::move(kept);
    }
    if (record != nullptr) {
      // Copied by value, so it is still usable for error handling once the node object has been
      // let go. A removed modal has no record and so no owner, and its handler's exception goes to
      // the host.
      owner = signals::ReactiveHandle{record->owner, record->owner_generation};
      // The first entry with the matching kind is used and the search stops there.
      for (const auto& [k, fn] : record->handlers) {
        if (k != kind) continue;
        handler = handles::Value::dup(ctx, fn);
        break;
      }
    }
  }
  // An empty handle has no context, which is how a missing handler shows. Returning here also
  // spares the payload conversion and the file grant for events nobody listens to.
  if (handler.context() == nullptr || !JS_IsFunction(ctx, handler.get())) return;
  handles::Value argument(ctx, handler_argument(ctx, kind, payload));
  if (argument.is_exception()) {
    // A failed conversion is treated like an exception thrown by the handler itself, and the
    // handler is not called.
    handle_exception(ctx, owner);
    return;
  }
  // Dropped and pasted files are granted before the handler reads them.
  if (const std::vector<std::string>* uris = granted_uris(kind, payload)) {
    state::JsContextState& st = dom::context_state_or_stop(ctx);
    if (st.shared) {
      qel_core::services::grant_file_uris(qel_core::services::granted_files(*st.shared->services.registry), *uris);
    }
  }
  JSValueConst arg = argument.get();
  // Called with `this` undefined and the argument lent, not given: `argument` and `handler` keep
  // their references until the call is over. The returned value is dropped.
  handles::Value result(ctx, JS_Call(ctx, handler.get(), JS_UNDEFINED, 1, &arg));
  if (result.is_exception()) handle_exception(ctx, owner);
}

void dispatch_from_entry(JSContext* ctx, uint32_t node, uint8_t kind, const std::shared_ptr<const void>& payload) {
  if (payload == nullptr) {
    // A default-made payload stands in for the missing one, so the rest of the dispatch does not
    // have to deal with null.
    dispatch_element_event(ctx, node, kind, ev::EventPayload{});
    return;
  }
  // The pointer has lost its type on the way, and the cast relies on it leading to an
  // EventPayload, as `host::dispatch_element_event` sets it up.
  dispatch_element_event(ctx, node, kind, *static_cast<const ev::EventPayload*>(payload.get()));
}

}  // namespace qel_js::ui::events

namespace qel_js::host {

void dispatch_element_event(JsHost& host, uint32_t node, uint8_t kind, const qel_core::records::EventPayload& payload) {
  // Events of all kinds take this route, not just touches. The payload is copied into shared
  // ownership, so it does not depend on the caller's object staying alive.
  run_touch_dispatch(host, node, kind, std::make_shared<const qel_core::records::EventPayload>(payload));
}

}  // namespace qel_js::host
