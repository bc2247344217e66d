/*
 * Turns a command name and one script value into a typed payload, or into one of three other
 * outcomes: nothing to queue, an error text, or a script exception left pending. decode_command
 * matches the name and passes the value to a decoder, which pulls its operands through small read
 * helpers and wraps the result with command(). Those helpers report Thrown while the exception
 * still sits in the context, so a decoder must return DecodeThrown or take the exception out
 * before going on. Property reads can run script getters, so their order is visible to the script.
 */
#include "qel_js/protocol/command.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "qel_js/context/handles.h"
#include "qel_js/dom/dom.h"
#include "qel_js/protocol/json.h"
#include "qel_js/protocol/transition.h"
#include "qel_js/protocol/values.h"

namespace qel_js::protocol {

namespace {

namespace op = qel_core::messages;
using Kind = op::ViewCommandKind;

// What one property read gave.
enum class Read : uint8_t { Absent, Set, Invalid, Thrown };

// The type a script value holds, in the words of a type error.
const char* value_type_name(JSContext* ctx, JSValueConst value) {
  // Functions and arrays are objects too, so they are tested before the fallback. Null and
  // undefined would also come out as "object", but read_number and decode_load_source drop them
  // before asking for a type error.
  if (JS_IsString(value)) return "string";
  if (JS_IsBool(value)) return "boolean";
  if (JS_IsNumber(value)) return "number";
  if (JS_IsSymbol(value)) return "symbol";
  if (JS_IsBigInt(value)) return "bigint";
  if (JS_IsFunction(ctx, value)) return "function";
  if (JS_IsArray(value)) return "array";
  return "object";
}

std::string type_error(JSContext* ctx, JSValueConst value, const char* expected) {
  return std::string("invalid type: ") + value_type_name(ctx, value) + ", expected " + expected;
}

// A number property: undefined and null are absent; another type is an
// error text.
Read read_number(JSContext* ctx, JSValueConst object, const char* name, double& out, std::string& error) {
  // `out` is written only when the result is Set, so a caller's initial value survives every other
  // outcome. `error` is written only for Invalid.
  handles::Value value(ctx, JS_GetPropertyStr(ctx, object, name));
  if (value.is_exception()) return Read::Thrown;
  if (JS_IsUndefined(value.get()) || JS_IsNull(value.get())) return Read::Absent;
  if (const std::optional<double> number = number_of(value.get())) {
    out = *number;
    return Read::Set;
  }
  // Nothing is converted: the string "3" gives "invalid type: string, expected a number".
  error = type_error(ctx, value.get(), "a number");
  return Read::Invalid;
}

// A boolean property, read the same way.
Read read_bool(JSContext* ctx, JSValueConst object, const char* name, bool& out) {
  handles::Value value(ctx, JS_GetPropertyStr(ctx, object, name));
  if (value.is_exception()) return Read::Thrown;
  if (JS_IsUndefined(value.get()) || JS_IsNull(value.get())) return Read::Absent;
  // No error text goes with this, because read_animated, the one caller, treats a wrong type like
  // a missing property.
  if (!JS_IsBool(value.get())) return Read::Invalid;
  out = JS_ToBool(ctx, value.get()) != 0;
  return Read::Set;
}

// `animated`: true unless it is a boolean false; a read that throws leaves
// the exception pending.
bool read_animated(JSContext* ctx, JSValueConst object, bool& animated) {
  animated = true;
  if (!JS_IsObject(object)) return true;
  bool value = true;
  // Absent and Invalid both keep the default, so {animated: 0} still animates and only a real
  // false turns it off.
  const Read read = read_bool(ctx, object, "animated", value);
  if (read == Read::Thrown) return false;
  if (read == Read::Set) animated = value;
  return true;
}

// A number read where a failed read counts as absent: the getter's
// exception is dropped.
std::optional<double> lenient_number(JSContext* ctx, JSValueConst object, const char* name) {
  if (!JS_IsObject(object)) return std::nullopt;
  double value = 0;
  std::string error;
  const Read read = read_number(ctx, object, name, value, error);
  // The exception has to leave the context here, since the decoder goes on to call the engine
  // again and may return a normal command.
  if (read == Read::Thrown) handles::take_exception(ctx);
  return read == Read::Set ? std::optional<double>(value) : std::nullopt;
}

// A string property's text; none for any other value.
Read read_text(JSContext* ctx, JSValueConst object, const char* name, std::string& out) {
  handles::Value value(ctx, JS_GetPropertyStr(ctx, object, name));
  if (value.is_exception()) return Read::Thrown;
  if (!JS_IsString(value.get())) return Read::Absent;
  handles::CString text(ctx, value.get());
  // A string whose text cannot be fetched counts as Thrown and not as Absent, so the failure is
  // not mistaken for a missing operand.
  if (!text.ok()) return Read::Thrown;
  out = text.str();
  return Read::Set;
}

// Leaves `code` empty; decode_layout_animation is the one decoder that fills it in afterwards.
DecodedCommand command(Kind kind, decltype(op::ViewCommand::data) data = {}) { return {kind, std::move(data), {}}; }

// Three kinds share one payload: scrollTo fills x and y, zoomTo keeps its scale in x, and
// scrollToEnd reads nothing but `animated`. The numbers are lenient, so {x: "5", y: 20} scrolls to
// 0, 20, and a getter that throws counts as missing. A throwing `animated` getter does end the
// decode.
CommandDecode decode_scroll(JSContext* ctx, Kind kind, JSValueConst value) {
  op::ScrollCommand scroll;
  if (kind == Kind::ScrollTo) {
    scroll.x = static_cast<float>(lenient_number(ctx, value, "x").value_or(0));
    scroll.y = static_cast<float>(lenient_number(ctx, value, "y").value_or(0));
  } else if (kind == Kind::ZoomTo) {
    scroll.x = static_cast<float>(lenient_number(ctx, value, "scale").value_or(1));
    const std::optional<double> x = lenient_number(ctx, value, "x");
    const std::optional<double> y = lenient_number(ctx, value, "y");
    // The centre needs both coordinates: {scale: 2, x: 10} zooms to 2 and leaves the centre unset.
    if (x && y) scroll.center = std::array<float, 2>{static_cast<float>(*x), static_cast<float>(*y)};
  }
  if (!read_animated(ctx, value, scroll.animated)) return DecodeThrown{};
  return command(kind, scroll);
}

// Stricter than decode_scroll: a number operand of the wrong type stops the decode with an error
// text, and a getter that throws stops it with its exception. The operands are read in a fixed
// order and the first bad one decides the outcome, so later getters do not run.
CommandDecode decode_scroll_to_index(JSContext* ctx, JSValueConst value) {
  op::ScrollIndexCommand out;
  if (!JS_IsObject(value)) return command(Kind::ScrollToIndex, out);
  std::string error;
  double index = 0, position = 0, offset = 0;
  const Read index_read = read_number(ctx, value, "index", index, error);
  if (index_read == Read::Thrown) return DecodeThrown{};
  if (index_read == Read::Invalid) return DecodeFailed{error};
  const Read position_read = read_number(ctx, value, "viewPosition", position, error);
  if (position_read == Read::Thrown) return DecodeThrown{};
  if (position_read == Read::Invalid) return DecodeFailed{error};
  const Read offset_read = read_number(ctx, value, "viewOffset", offset, error);
  if (offset_read == Read::Thrown) return DecodeThrown{};
  if (offset_read == Read::Invalid) return DecodeFailed{error};
  // The index passes through float precision before it becomes an integer, so 16777217 comes out
  // as 16777216. Operands that were not set keep the payload's own defaults.
  if (index_read == Read::Set) out.index = saturating_u32(static_cast<double>(static_cast<float>(index)));
  if (position_read == Read::Set) out.view_position = static_cast<float>(position);
  if (offset_read == Read::Set) out.view_offset = static_cast<float>(offset);
  if (!read_animated(ctx, value, out.animated)) return DecodeThrown{};
  return command(Kind::ScrollToIndex, out);
}

// A selection end: an offset in the element's flat text, or an object
// {node: element, offset} naming an offset in one element's text (`node`
// gets its id). Absent, NaN, negative and failing offsets give 0.
void selection_end(JSContext* ctx, JSValueConst value, const char* name, std::uint32_t& offset,
                   op::NodeId& node) {
  // Both results are cleared first, so each early return below leaves offset 0 and no node.
  offset = 0;
  node = 0;
  if (!JS_IsObject(value)) return;
  handles::Value end(ctx, JS_GetPropertyStr(ctx, value, name));
  if (end.is_exception()) {
    handles::take_exception(ctx);
    return;
  }
  // Only an object that is not itself an element is unpacked as {node, offset}. An element given
  // directly goes on to the plain number read at the end, which finds no number and gives 0.
  if (JS_IsObject(end.get()) && !dom::node_id_of(ctx, end.get())) {
    handles::Value element(ctx, JS_GetPropertyStr(ctx, end.get(), "node"));
    if (element.is_exception()) {
      handles::take_exception(ctx);
      return;
    }
    const std::optional<op::NodeId> id = dom::node_id_of(ctx, element.get());
    // Without an element in `node` the offset is not read at all, so it cannot be mistaken for an
    // offset in the flat text.
    if (!id) return;
    node = *id;
    offset = saturating_u32(lenient_number(ctx, end.get(), "offset").value_or(0));
    return;
  }
  // This reads the property a second time, so a getter that returns a plain number runs twice.
  offset = saturating_u32(lenient_number(ctx, value, name).value_or(0));
}

// One alignment property of the reveal options: undefined and null keep
// `out`.
Read read_alignment(JSContext* ctx, JSValueConst options, const char* name, uint8_t& out) {
  handles::Value value(ctx, JS_GetPropertyStr(ctx, options, name));
  if (value.is_exception()) return Read::Thrown;
  if (JS_IsUndefined(value.get()) || JS_IsNull(value.get())) return Read::Absent;
  // 255 is the answer for a value that matches none of the words. "top" therefore ends as Invalid,
  // and `out` keeps the value it had.
  const uint8_t code = keyword_code(ctx, value.get(), {{"start", 0}, {"center", 1}, {"end", 2}, {"nearest", 3}});
  if (code == 255) return Read::Invalid;
  out = code;
  return Read::Set;
}

// Undefined and null mean default options. Any other value that is no object, or an alignment
// outside the four words, throws a TypeError in the script.
CommandDecode decode_reveal(JSContext* ctx, JSValueConst value) {
  op::RevealCommand out;
  if (JS_IsUndefined(value) || JS_IsNull(value)) return command(Kind::Reveal, out);
  if (JS_IsObject(value)) {
    // A bad alignment is only noted here, and the loop goes on. If `vertical` is a wrong word and
    // the `horizontal` getter throws, the getter's exception is the one the script sees.
    bool valid = true;
    for (auto [name, field] : {std::pair{"vertical", &out.vertical}, std::pair{"horizontal", &out.horizontal}}) {
      const Read read = read_alignment(ctx, value, name, *field);
      if (read == Read::Thrown) return DecodeThrown{};
      if (read == Read::Invalid) valid = false;
    }
    if (valid) {
      // Read only once both alignments have passed, so bad options never run this getter.
      handles::Value animated(ctx, JS_GetPropertyStr(ctx, value, "animated"));
      if (animated.is_exception()) return DecodeThrown{};
      out.animated = !(JS_IsBool(animated.get()) && !JS_ToBool(ctx, animated.get()));
      return command(Kind::Reveal, out);
    }
  }
  JS_ThrowTypeError(ctx, "%s", kRevealOptionsMessage);
  return DecodeThrown{};
}

// Malformed input gives NotACommand, not an error, while a getter that throws still ends with its
// exception pending. The kind is set only after the operands of that type have been accepted.
CommandDecode decode_send_input(JSContext* ctx, JSValueConst value) {
  if (!JS_IsObject(value)) return NotACommand{};
  std::string type;
  const Read type_read = read_text(ctx, value, "type", type);
  if (type_read == Read::Thrown) return DecodeThrown{};
  if (type_read != Read::Set) return NotACommand{};
  op::InputCommand input;
  if (type == "key") {
    std::string key;
    const Read read = read_text(ctx, value, "key", key);
    if (read == Read::Thrown) return DecodeThrown{};
    const std::pair<std::string_view, op::InputKey> keys[] = {{"Enter", op::InputKey::Enter},
                                                              {"Tab", op::InputKey::Tab},
                                                              {"Escape", op::InputKey::Escape},
                                                              {"Backspace", op::InputKey::Backspace}};
    bool found = false;
    for (const auto& [word, code] : keys) {
      // The match is exact, so "enter" finds nothing. A `key` that is no string leaves the read
      // Absent and finds nothing either.
      if (read == Read::Set && key == word) {
        input.key = code;
        found = true;
      }
    }
    if (!found) return NotACommand{};
    input.kind = op::InputKind::Key;
  } else if (type == "text") {
    const Read read = read_text(ctx, value, "text", input.text);
    if (read == Read::Thrown) return DecodeThrown{};
    if (read != Read::Set) return NotACommand{};
    input.kind = op::InputKind::Text;
  } else if (type == "click") {
    std::string error;
    double x = 0, y = 0;
    const Read x_read = read_number(ctx, value, "x", x, error);
    if (x_read == Read::Thrown) return DecodeThrown{};
    const Read y_read = read_number(ctx, value, "y", y, error);
    if (y_read == Read::Thrown) return DecodeThrown{};
    // A click needs two finite numbers. A wrong type, a missing coordinate, NaN or infinity all
    // drop the input, and the text read_number wrote to `error` is not used.
    if (x_read != Read::Set || y_read != Read::Set || !std::isfinite(x) || !std::isfinite(y)) return NotACommand{};
    input.kind = op::InputKind::Click;
    input.x = static_cast<float>(x);
    input.y = static_cast<float>(y);
  } else {
    return NotACommand{};
  }
  return command(Kind::SendInput, std::move(input));
}

// The value itself as a text: a string, or empty for any other value.
CommandDecode decode_text_value_command(JSContext* ctx, Kind kind, JSValueConst value) {
  op::TextCommand text;
  // Other types are not converted: the number 5 gives an empty text, not "5".
  if (JS_IsString(value)) {
    handles::CString s(ctx, value);
    if (!s.ok()) return DecodeThrown{};
    text.text = s.str();
  }
  return command(kind, std::move(text));
}

// The message of the pending exception, taken out of the context.
std::string take_exception_message(JSContext* ctx) {
  // The exception must be taken out and not just read, because its message goes on as a
  // DecodeFailed text, an outcome that leaves nothing pending.
  handles::Value exception = handles::take_exception(ctx);
  handles::Value message(ctx, JS_GetPropertyStr(ctx, exception.get(), "message"));
  // Reading `message` can run a getter that throws in turn. That second exception is removed as
  // well, and a fixed text stands in for the message.
  if (message.is_exception()) {
    handles::take_exception(ctx);
    return "the value cannot be converted";
  }
  std::optional<std::string> text = string_of(ctx, message.get());
  return text.value_or("the value cannot be converted");
}

CommandDecode decode_native(JSContext* ctx, JSValueConst value) {
  op::NativeCommand native;
  // Set before the object check, so the name pointer is never null, even when the value is no
  // object or has no string name.
  native.name = std::make_shared<const std::string>();
  if (JS_IsObject(value)) {
    std::string name;
    if (read_text(ctx, value, "name", name) == Read::Thrown) return DecodeThrown{};
    native.name = std::make_shared<const std::string>(std::move(name));
    handles::Value args(ctx, JS_GetPropertyStr(ctx, value, "args"));
    if (args.is_exception()) return DecodeThrown{};
    // Missing `args` are passed on as undefined. A failed conversion becomes an error text, unlike
    // a throwing `name` or `args` getter, whose exception stays pending.
    dom::JsResult<JsonValue> converted = js_to_native_value(ctx, args.get());
    if (!converted) return DecodeFailed{take_exception_message(ctx)};
    native.args = std::move(*converted);
  }
  return command(Kind::Native, std::move(native));
}

CommandDecode decode_layout_animation(JSContext* ctx, JSValueConst value) {
  op::LayoutAnimationCommand animation;
  if (JS_IsObject(value)) {
    handles::Value duration_value(ctx, JS_GetPropertyStr(ctx, value, "duration"));
    if (duration_value.is_exception()) return DecodeThrown{};
    // Read before the three parts because each decode_transition call takes it as an argument. A
    // duration that is no number falls back to the default.
    const float duration = static_cast<float>(number_of(duration_value.get()).value_or(kDefaultTransitionDuration));
    for (auto [name, field] : {std::pair{"create", &animation.create}, std::pair{"update", &animation.update},
                               std::pair{"delete", &animation.remove}}) {
      handles::Value part(ctx, JS_GetPropertyStr(ctx, value, name));
      if (part.is_exception()) return DecodeThrown{};
      // Only undefined skips a part; null goes on to decode_transition.
      if (JS_IsUndefined(part.get())) continue;
      *field = decode_transition(ctx, part.get(), duration);
    }
  }
  DecodedCommand out = command(Kind::LayoutAnimation, std::move(animation));
  // Engages the optional, so this command differs from the others even though the value is zero.
  out.code = 0;
  return out;
}

constexpr bool is_token_char(unsigned char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  // strchr also matches the terminating NUL of its list, so without the test for zero a NUL byte
  // would pass as a token character.
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

}  // namespace

// "X-Id" passes, while "X Id" fails at the space. An empty name fails too, which the loop alone
// would let through.
bool is_http_token(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (!is_token_char(c)) return false;
  }
  return true;
}

bool is_header_value(std::string_view value) {
  // The length is given because the set begins with NUL; built from the bare literal, the view
  // would be empty and no value would be refused. An empty header value passes.
  return value.find_first_of(std::string_view("\0\n\r", 3)) == std::string_view::npos;
}

void throw_load_error(JSContext* ctx, std::string_view message) {
  std::string text = std::string(kLoadPrefix) + std::string(message);
  // text[255] is the first byte to be dropped. If a three-byte character fills bytes 254 to 256,
  // that byte is a continuation byte, so the end moves back to 254 and the whole character goes.
  if (text.size() > 255) {
    std::size_t end = 255;
    // Back to the start of the character that would be cut.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
  }
  // The text is passed as an argument and not as the format, so a percent sign in it stays plain
  // text.
  JS_ThrowTypeError(ctx, "%s", text.c_str());
}

CommandDecode decode_load_source(JSContext* ctx, JSValueConst value) {
  if (!JS_IsObject(value)) {
    throw_load_error(ctx, kLoadExpectedObject);
    return DecodeThrown{};
  }
  op::TextCommand source;
  handles::Value src(ctx, JS_GetPropertyStr(ctx, value, "src"));
  if (src.is_exception()) return DecodeThrown{};
  if (JS_IsString(src.get())) {
    handles::CString text(ctx, src.get());
    if (!text.ok()) return DecodeThrown{};
    source.text = text.str();
  }
  // A `src` that is missing, not a string, or empty arrives here as the same empty text and gets
  // the same message.
  if (source.text.empty()) {
    throw_load_error(ctx, kLoadSourceNotUrl);
    return DecodeThrown{};
  }
  handles::Value headers(ctx, JS_GetPropertyStr(ctx, value, "headers"));
  if (headers.is_exception()) return DecodeThrown{};
  if (!JS_IsUndefined(headers.get()) && !JS_IsNull(headers.get())) {
    // This goes back as an error text without the "load: " prefix, unlike the TypeErrors thrown
    // around it.
    if (!JS_IsObject(headers.get())) return DecodeFailed{type_error(ctx, headers.get(), "an object")};
    JSPropertyEnum* names = nullptr;
    uint32_t count = 0;
    // Takes the object's own enumerable string keys; symbol keys and inherited properties are left
    // out. On success the array and each atom in it belong to this function.
    if (JS_GetOwnPropertyNames(ctx, &names, &count, headers.get(), JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) < 0) {
      return DecodeThrown{};
    }
    // Failures in the loop set a flag and do not return, so that the atoms and the array below are
    // freed on every path.
    bool thrown = false;
    bool not_string = false;
    for (uint32_t i = 0; i < count && !thrown && !not_string; ++i) {
      handles::Value header(ctx, JS_GetProperty(ctx, headers.get(), names[i].atom));
      if (header.is_exception()) {
        thrown = true;
        break;
      }
      if (!JS_IsString(header.get())) {
        not_string = true;
        break;
      }
      handles::AtomText name(ctx, names[i].atom);
      handles::CString text(ctx, header.get());
      if (!name.ok() || !text.ok()) {
        thrown = true;
        break;
      }
      source.headers.emplace_back(name.str(), text.str());
    }
    for (uint32_t i = 0; i < count; ++i) JS_FreeAtom(ctx, names[i].atom);
    js_free(ctx, names);
    if (thrown) return DecodeThrown{};
    if (not_string) {
      throw_load_error(ctx, kLoadHeaderNotString);
      return DecodeThrown{};
    }
  }
  // Checked only after all headers have been read, so a value that is no string is reported before
  // a bad name, even when the bad name comes first.
  for (const auto& [name, header] : source.headers) {
    if (!is_http_token(name) || !is_header_value(header)) {
      throw_load_error(ctx, kLoadBadHeader);
      return DecodeThrown{};
    }
  }
  return command(Kind::Load, std::move(source));
}

// Names match exactly, including case. The commands in the table ignore their value altogether,
// and a name found nowhere gives NotACommand.
CommandDecode decode_command(JSContext* ctx, std::string_view name, JSValueConst value) {
  struct Plain {
    std::string_view name;
    Kind kind;
  };
  static constexpr Plain kPlain[] = {
      {"focus", Kind::Focus},         {"blur", Kind::Blur},         {"clearSelection", Kind::ClearSelection},
      {"selectAll", Kind::SelectAll}, {"reload", Kind::Reload},     {"goBack", Kind::GoBack},
      {"goForward", Kind::GoForward}, {"stopLoading", Kind::StopLoading},
      {"commitComposition", Kind::CommitComposition},
  };
  for (const Plain& p : kPlain) {
    if (p.name == name) return command(p.kind);
  }
  if (name == "scrollTo") return decode_scroll(ctx, Kind::ScrollTo, value);
  if (name == "zoomTo") return decode_scroll(ctx, Kind::ZoomTo, value);
  if (name == "scrollToEnd") return decode_scroll(ctx, Kind::ScrollToEnd, value);
  if (name == "scrollToIndex") return decode_scroll_to_index(ctx, value);
  // The two ends are decoded independently and neither can fail the command: {start: 3} gives
  // start 3 and end 0.
  if (name == "setSelection") {
    op::RangeCommand range;
    selection_end(ctx, value, "start", range.start, range.start_node);
    selection_end(ctx, value, "end", range.end, range.end_node);
    return command(Kind::SetSelection, range);
  }
  if (name == "reveal") return decode_reveal(ctx, value);
  if (name == "sendInput") return decode_send_input(ctx, value);
  // A value that is no number seeks to 0.
  if (name == "seek") return command(Kind::Seek, op::SeekCommand{number_of(value).value_or(0)});
  if (name == "insertText") return decode_text_value_command(ctx, Kind::InsertText, value);
  if (name == "postMessage") return decode_text_value_command(ctx, Kind::PostMessage, value);
  if (name == "injectJavaScript") return decode_text_value_command(ctx, Kind::InjectJavaScript, value);
  if (name == "native") return decode_native(ctx, value);
  if (name == "load") return decode_load_source(ctx, value);
  if (name == "layoutAnimation") return decode_layout_animation(ctx, value);
  return NotACommand{};
}

}  // namespace qel_js::protocol
