/*
 * Gives scripts the canvas classes and turns their calls into recorded cells instead of drawing. A
 * method or state setter finds the object's `CallList` and appends a call id and its operands,
 * through `Recording` for most calls; gradients and paths given as operands are copied in as
 * nested lists. State is kept twice, as script values for the getters and `save`, and as recorded
 * calls for drawing. Hit tests convert and replay the recording on the spot. `registered` sets the
 * classes up on first use, and `call_list` recognises no object before that has succeeded.
 */
#include "qel_js/canvas/classes.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "qel_core/canvas/hit.h"
#include "qel_core/style/font.h"
#include "qel_core/style/font_variant.h"
#include "qel_js/canvas/convert.h"
#include "qel_js/context/handles.h"
#include "qel_js/context/state.h"
#include "qel_js/dom/dom.h"
#include "qel_js/protocol/style.h"
#include "qel_js/protocol/warnings.h"
#include "qel_js/ui/image_sources.h"
#include "qel_util/log.h"

namespace qel_js::canvas {

namespace {

// The index is the slot in `canvas_classes` and `canvas_prototypes`, so the order has to agree
// with `CanvasClass`. `call_list` also relies on the first three being the classes that carry a
// `CallList`.
constexpr std::array<const char*, 4> kClassNames = {"CanvasRenderingContext2D", "Path2D", "CanvasGradient",
                                                   "TextMetrics"};
// An argument itself is at depth 0, so nine levels of nested arrays are kept and a tenth becomes a
// none cell. This also ends the descent into an array that contains itself.
constexpr int kMaxDepth = 9;
constexpr std::int64_t kMaxDashItems = 65'536;

// `JS_GetException` takes the pending exception off the context and hands over its reference,
// which has to be freed.
void clear_exception(JSContext* ctx) { JS_FreeValue(ctx, JS_GetException(ctx)); }

// Works with the runtime alone, because finalizers have no context to pass.
void free_state(JSRuntime* rt, std::vector<std::pair<std::string, JSValue>>& state) {
  for (auto& [name, value] : state) JS_FreeValueRT(rt, value);
  state.clear();
}

// What a TextMetrics object needs to answer later: its own copy of the text and font. `ascent` and
// `descent` mean nothing until `cached` is set.
struct MetricsRecord {
  std::string text;
  qel_core::paint::CanvasFont font;
  bool cached = false;
  double ascent = 0, descent = 0;
};

// Serves the context, path and gradient classes alike, so it asks the value for its class id. The
// pointer is null when an object dies before `new_list_object` has attached its list.
void finalize_list(JSRuntime* rt, JSValueConst value) {
  auto* list = static_cast<CallList*>(JS_GetOpaque(value, JS_GetClassID(value)));
  if (list == nullptr) return;
  for (JSValue v : list->retained) JS_FreeValueRT(rt, v);
  free_state(rt, list->state);
  for (auto& s : list->saved) free_state(rt, s);
  JS_FreeValueRT(rt, list->canvas);
  delete list;
}

// Has to visit exactly the references that `finalize_list` frees. One left out would keep the
// cycle collector from reclaiming a cycle that runs through it.
void mark_list(JSRuntime* rt, JSValueConst value, JS_MarkFunc* mark) {
  auto* list = static_cast<CallList*>(JS_GetOpaque(value, JS_GetClassID(value)));
  if (list == nullptr) return;
  for (JSValue v : list->retained) JS_MarkValue(rt, v, mark);
  for (auto& [n, v] : list->state) JS_MarkValue(rt, v, mark);
  for (auto& s : list->saved)
    for (auto& [n, v] : s) JS_MarkValue(rt, v, mark);
  JS_MarkValue(rt, list->canvas, mark);
}

void finalize_metrics(JSRuntime*, JSValueConst value) {
  delete static_cast<MetricsRecord*>(JS_GetOpaque(value, JS_GetClassID(value)));
}

state::JsContextState* registered(JSContext* ctx);

// ---- cells from script values ----

struct Budget {
  // Array items that one recorded call may still take, over all its operands and nesting levels.
  std::uint32_t left = kCallBudget;
  // Set when an array did not fit; from then on every further array of the call becomes a none
  // cell without another warning.
  bool exhausted = false;
};

// Converting an object can run script. If that throws, the exception is dropped and the text is
// empty.
std::string text_of(JSContext* ctx, JSValueConst v) {
  handles::CString s(ctx, v);
  if (!s.ok()) {
    clear_exception(ctx);
    return {};
  }
  return s.str();
}

// Copies a script value into a cell, so later changes to an array or path do not reach what is
// recorded. Failures become none cells and leave no exception. References that must outlive the
// call are added to `retained`, and the caller owns them.
Cell value_to_cell(JSContext* ctx, JSValueConst v, int depth, Budget& budget, std::vector<JSValue>& retained) {
  switch (handles::kind_tag(v)) {
    case JS_TAG_INT: return Cell::number(JS_VALUE_GET_INT(v));
    case JS_TAG_FLOAT64: return Cell::number(JS_VALUE_GET_FLOAT64(v));
    case JS_TAG_BOOL: return Cell::boolean(JS_VALUE_GET_BOOL(v) != 0);
    case JS_TAG_STRING: return Cell::text(text_of(ctx, v));
    case JS_TAG_OBJECT: break;
    // Null, undefined and the remaining kinds of value have no cell of their own.
    default: return Cell::none();
  }
  if (depth >= kMaxDepth) return Cell::none();
  // A path or gradient goes in as a copy of its cells at this moment. The values it retains are
  // duplicated, so the recording does not depend on that object staying alive.
  if (const CallList* other = call_list(ctx, v)) {
    for (JSValue r : other->retained) retained.push_back(JS_DupValue(ctx, r));
    return Cell::list(other->cells);
  }
  if (auto id = protocol::animated_value_id(ctx, v)) {
    // The cell holds just the id; the reference keeps the script object behind it alive as long as
    // the recording needs it.
    retained.push_back(JS_DupValue(ctx, v));
    return Cell::animated(*id);
  }
  if (JS_HasException(ctx)) clear_exception(ctx);
  if (!JS_IsArray(v)) return Cell::none();
  handles::Value length(ctx, JS_GetPropertyStr(ctx, v, "length"));
  double n = 0;
  if (length.is_exception() || JS_ToFloat64(ctx, &n, length.get()) < 0) {
    clear_exception(ctx);
    return Cell::none();
  }
  // Brings the length to zero or more, which the comparison and the unsigned casts below depend
  // on.
  n = std::isnan(n) ? 0 : std::max(n, 0.0);
  if (budget.exhausted || n > budget.left) {
    if (!budget.exhausted) {
      QEL_WARN(kLogTarget, kIgnoredArray, static_cast<std::uint64_t>(n), kCallBudget);
      budget.exhausted = true;
    }
    return Cell::none();
  }
  // The whole length is charged before any item is read, so nested arrays draw on what is left.
  // `[[1, 2], 3]` costs 2 for the outer array and 2 for the inner one.
  budget.left -= static_cast<std::uint32_t>(n);
  CellList items;
  items.reserve(static_cast<std::size_t>(n));
  for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(n); ++i) {
    handles::Value item(ctx, JS_GetPropertyUint32(ctx, v, i));
    if (item.is_exception()) {
      clear_exception(ctx);
      // An item whose read throws still takes its place, so the items after it keep their
      // positions.
      items.push_back(Cell::none());
      continue;
    }
    items.push_back(value_to_cell(ctx, item.get(), depth + 1, budget, retained));
  }
  return Cell::list(std::move(items));
}

// One call being recorded: the id cell is appended at the start, operands
// follow, and `finish` keeps the retained values and runs the tracking.
class Recording {
 public:
  // `start_` is the index of the id cell. An index stays valid when the vector grows, where a
  // pointer or iterator would not.
  Recording(JSContext* ctx, CallList& list, std::uint32_t call) : ctx_(ctx), list_(list), start_(list.cells.size()) {
    list_.cells.push_back(Cell::number(call));
  }
  void value(JSValueConst v) { list_.cells.push_back(value_to_cell(ctx_, v, 0, budget_, retained_)); }
  void cell(Cell c) { list_.cells.push_back(std::move(c)); }
  // Hands the references in `retained_` over to the list, which frees them from then on. The
  // destructor does not free them, so each recording has to end with this call.
  JSValue finish() {
    list_.retained.insert(list_.retained.end(), retained_.begin(), retained_.end());
    // Just lists with a tracker, those of offscreen contexts, get here. When `track_call` answers
    // true, all values the list retains are released, those of this call included.
    if (list_.tracker && track_call(*list_.tracker, list_.cells, start_)) {
      for (JSValue v : list_.retained) JS_FreeValue(ctx_, v);
      list_.retained.clear();
    }
    return JS_UNDEFINED;
  }

 private:
  JSContext* ctx_;
  CallList& list_;
  std::size_t start_;
  Budget budget_;
  std::vector<JSValue> retained_;
};

JSValue throw_not_canvas(JSContext* ctx) { return JS_ThrowTypeError(ctx, "%s", kNotCanvasObject); }

// Records `call` with the given operand values.
JSValue record_call(JSContext* ctx, JSValueConst self, std::uint32_t call, std::span<const JSValueConst> operands) {
  CallList* list = call_list(ctx, self);
  if (list == nullptr) return throw_not_canvas(ctx);
  // A frozen list takes no more calls; the script gets undefined rather than an exception.
  if (list->frozen) return JS_UNDEFINED;
  Recording r(ctx, *list, call);
  for (JSValueConst v : operands) r.value(v);
  return r.finish();
}

// A missing argument reads as undefined. The result is borrowed and must not be freed.
JSValueConst arg(int argc, JSValueConst* argv, int i) { return i < argc ? argv[i] : JS_UNDEFINED; }

// ---- the method and state tables ----

struct Param {
  const char* name;
  // Null means the parameter has no default, and leaving it out records a none cell.
  const char* default_text = nullptr;  // JSON
};
// A method that does nothing but record its arguments. The number of `params` fixes both the
// operand count and the function's `length` in script.
struct MethodRow {
  const char* name;
  std::uint32_t call;
  std::vector<Param> params;
};
struct StateRow {
  const char* name;
  std::uint32_t call;
  const char* default_text;
};

// A JSON literal default: a string, a number, true or false; anything else
// is a none cell.
Cell default_cell(std::string_view text) {
  // The text between the quotes is taken as it stands, without handling escapes, so a default must
  // not contain any.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return Cell::text(std::string(text.substr(1, text.size() - 2)));
  if (text == "true") return Cell::boolean(true);
  if (text == "false") return Cell::boolean(false);
  std::string s(text);
  char* end = nullptr;
  const double d = std::strtod(s.c_str(), &end);
  // The number has to use up the whole text: "10" gives 10, while "10px" would give a none cell.
  if (!s.empty() && end == s.c_str() + s.size()) return Cell::number(d);
  return Cell::none();
}

// Defaults run parallel to their rows: `state_defaults[i]` belongs to `state[i]`, and
// `param_defaults[m][p]` to parameter `p` of `methods[m]`.
struct Tables {
  std::vector<MethodRow> methods;  // nine path methods, then nine context methods
  std::vector<StateRow> state;     // thirteen rows, then the four fixed ones
  std::vector<Cell> state_defaults;
  std::vector<std::vector<Cell>> param_defaults;
};

const Tables& tables() {
  static const Tables t = [] {
    Tables out;
    // The row index becomes the function's magic number, and the first `kPathMethods` rows are
    // also installed on Path2D. A new path method therefore has to go into that first group, and
    // the constant has to grow with it.
    out.methods = {
        {"moveTo", 8, {{"x"}, {"y"}}},
        {"lineTo", 9, {{"x"}, {"y"}}},
        {"quadraticCurveTo", 10, {{"cpx"}, {"cpy"}, {"x"}, {"y"}}},
        {"bezierCurveTo", 11, {{"cp1x"}, {"cp1y"}, {"cp2x"}, {"cp2y"}, {"x"}, {"y"}}},
        {"arc", 12, {{"x"}, {"y"}, {"radius"}, {"startAngle"}, {"endAngle"}, {"counterclockwise", "false"}}},
        {"arcTo", 13, {{"x1"}, {"y1"}, {"x2"}, {"y2"}, {"radius"}}},
        {"ellipse",
         14,
         {{"x"}, {"y"}, {"radiusX"}, {"radiusY"}, {"rotation"}, {"startAngle"}, {"endAngle"},
          {"counterclockwise", "false"}}},
        {"rect", 15, {{"x"}, {"y"}, {"w"}, {"h"}}},
        {"closePath", 17, {}},
        {"translate", 2, {{"x"}, {"y"}}},
        {"scale", 3, {{"x"}, {"y"}}},
        {"rotate", 4, {{"angle"}}},
        {"transform", 5, {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}, {"f"}}},
        {"setTransform", 6, {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}, {"f"}}},
        {"beginPath", 7, {}},
        {"fillRect", 21, {{"x"}, {"y"}, {"w"}, {"h"}}},
        {"strokeRect", 22, {{"x"}, {"y"}, {"w"}, {"h"}}},
        {"clearRect", 23, {{"x"}, {"y"}, {"w"}, {"h"}}},
    };
    // The row index is the magic number of the accessor pair. Both shadow offsets carry call 36,
    // which `state_set` treats apart from the others.
    out.state = {
        {"lineWidth", 26, "1"},
        {"lineCap", 27, "\"butt\""},
        {"lineJoin", 28, "\"miter\""},
        {"miterLimit", 29, "10"},
        {"lineDashOffset", 31, "0"},
        {"globalAlpha", 32, "1"},
        {"globalCompositeOperation", 33, "\"source-over\""},
        {"shadowColor", 34, "\"rgba(0,0,0,0)\""},
        {"shadowBlur", 35, "0"},
        {"font", 37, "\"10px sans-serif\""},
        {"fontVariantNumeric", 43, "\"normal\""},
        {"textAlign", 38, "\"start\""},
        {"textBaseline", 39, "\"alphabetic\""},
        {"fillStyle", 24, "\"#000\""},
        {"strokeStyle", 25, "\"#000\""},
        {"shadowOffsetX", 36, "0"},
        {"shadowOffsetY", 36, "0"},
    };
    for (const StateRow& row : out.state) out.state_defaults.push_back(default_cell(row.default_text));
    for (const MethodRow& row : out.methods) {
      std::vector<Cell> d;
      for (const Param& p : row.params) d.push_back(p.default_text ? default_cell(p.default_text) : Cell::none());
      out.param_defaults.push_back(std::move(d));
    }
    return out;
  }();
  return t;
}

constexpr int kPathMethods = 9;

// Records a table method. Looping over the parameters and not the arguments keeps the operand
// count fixed: extra arguments are ignored and missing ones filled in. `arc(10, 10, 5, 0, 3)`
// records 12, the five numbers and false.
JSValue generic_method(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, int magic) {
  CallList* list = call_list(ctx, self);
  if (list == nullptr) return throw_not_canvas(ctx);
  if (list->frozen) return JS_UNDEFINED;
  const Tables& t = tables();
  const MethodRow& row = t.methods[static_cast<std::size_t>(magic)];
  Recording r(ctx, *list, row.call);
  for (std::size_t i = 0; i < row.params.size(); ++i) {
    JSValueConst v = arg(argc, argv, static_cast<int>(i));
    // Just undefined brings in the default; an explicit null is recorded as a none cell.
    if (JS_IsUndefined(v) && row.params[i].default_text != nullptr) {
      r.cell(t.param_defaults[static_cast<std::size_t>(magic)][i]);
    } else {
      r.value(v);
    }
  }
  return r.finish();
}

// The result is borrowed from the list. `JS_UNINITIALIZED` marks a name that was never set,
// because a script may well have stored undefined itself.
JSValue find_state(const CallList& list, std::string_view name) {
  for (const auto& [n, v] : list.state)
    if (n == name) return v;
  return JS_UNINITIALIZED;
}

// The list keeps its own reference to `v`. The old value is freed first and may be the same
// object, so the caller has to hold a reference of its own during the call.
void store_state(JSContext* ctx, CallList& list, std::string_view name, JSValueConst v) {
  for (auto& [n, old] : list.state) {
    if (n == name) {
      JS_FreeValue(ctx, old);
      old = JS_DupValue(ctx, v);
      return;
    }
  }
  list.state.emplace_back(std::string(name), JS_DupValue(ctx, v));
}

// Makes a new script value from a default cell. Kinds that no state default uses come out as null.
JSValue cell_value(JSContext* ctx, const Cell& c) {
  switch (c.kind()) {
    case CellKind::Boolean: return JS_NewBool(ctx, std::get<bool>(c.value));
    case CellKind::Number: return JS_NewNumber(ctx, *c.as_number());
    case CellKind::Text: return JS_NewStringLen(ctx, c.as_text()->data(), c.as_text()->size());
    default: return JS_NULL;
  }
}

// Returns the very value the script stored, without normalising it; the table's default serves
// until something was set. An object without a list gets the default too, not an exception.
JSValue state_get(JSContext* ctx, JSValueConst self, int magic) {
  const StateRow& row = tables().state[static_cast<std::size_t>(magic)];
  if (const CallList* list = call_list(ctx, self)) {
    JSValue v = find_state(*list, row.name);
    if (!JS_IsUninitialized(v)) return JS_DupValue(ctx, v);
  }
  return cell_value(ctx, tables().state_defaults[static_cast<std::size_t>(magic)]);
}

JSValue state_set(JSContext* ctx, JSValueConst self, JSValueConst v, int magic) {
  const StateRow& row = tables().state[static_cast<std::size_t>(magic)];
  CallList* list = call_list(ctx, self);
  if (list == nullptr) return throw_not_canvas(ctx);
  store_state(ctx, *list, row.name, v);
  // A call carries the value just set as its one operand, except 36, whose two operands are x and
  // y. Setting `shadowOffsetX` to 4 with the other never set records 36, 4, 0.
  if (row.call != 36) return record_call(ctx, self, row.call, std::span<const JSValueConst>(&v, 1));
  std::array<JSValueConst, 2> offsets{};
  for (int i = 0; i < 2; ++i) {
    JSValue s = find_state(*list, i == 0 ? "shadowOffsetX" : "shadowOffsetY");
    // Small integers are not reference counted and `find_state` lends its result, so neither case
    // leaves anything to free.
    offsets[static_cast<std::size_t>(i)] = JS_IsUninitialized(s) ? JS_NewInt32(ctx, 0) : s;
  }
  return record_call(ctx, self, 36, offsets);
}

JSValue canvas_get(JSContext* ctx, JSValueConst self) {
  const CallList* list = call_list(ctx, self);
  return list ? JS_DupValue(ctx, list->canvas) : JS_UNDEFINED;
}

// ---- the native methods ----

JSValue round_rect(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv) {
  CallList* list = call_list(ctx, self);
  if (list == nullptr) return throw_not_canvas(ctx);
  if (list->frozen) return JS_UNDEFINED;
  Recording r(ctx, *list, 16);
  for (int i = 0; i < 4; ++i) r.value(arg(argc, argv, i));
  JSValueConst radii = arg(argc, argv, 4);
  // The call always gets eight operands, the rectangle and four radii, so each form of the radii
  // argument has to end in exactly four cells.
  if (JS_IsUndefined(radii)) {
    for (int i = 0; i < 4; ++i) r.cell(Cell::number(0));
  } else if (JS_IsArray(radii)) {
    int64_t n = 0;
    if (JS_GetLength(ctx, radii, &n) < 0) {
      clear_exception(ctx);
      n = 0;
    }
    std::array<handles::Value, 4> items;
    // Items after the fourth are ignored.
    const int count = static_cast<int>(std::clamp<int64_t>(n, 0, 4));
    for (int i = 0; i < count; ++i) items[static_cast<std::size_t>(i)] = handles::Value(ctx, JS_GetPropertyUint32(ctx, radii, static_cast<uint32_t>(i)));
    // Row `count` says which item each of the four corners takes, with -1 for zero. Two radii 5
    // and 9 become 5, 9, 5, 9, and three radii 1, 2, 3 become 1, 2, 3, 2.
    static constexpr std::array<std::array<int, 4>, 5> kPlaces = {
        {{-1, -1, -1, -1}, {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}}};
    for (int place : kPlaces[static_cast<std::size_t>(count)]) {
      if (place < 0) {
        r.cell(Cell::number(0));
        continue;
      }
      const handles::Value& item = items[static_cast<std::size_t>(place)];
      if (item.is_exception()) clear_exception(ctx);
      // An item that throws on reading or is undefined counts as radius 0.
      if (item.is_exception() || JS_IsUndefined(item.get())) {
        r.cell(Cell::number(0));
      } else {
        r.value(item.get());
      }
    }
  } else {
    for (int i = 0; i < 4; ++i) r.value(radii);
  }
  return r.finish();
}

// Copies the state with a reference for each value, the dash array included, so that `restore` can
// bring the getters back along with the recorded state.
JSValue save(JSContext* ctx, JSValueConst self, int, JSValueConst*) {
  if (CallList* list = call_list(ctx, self)) {
    std::vector<std::pair<std::string, JSValue>> copy;
    for (const auto& [n, v] : list->state) copy.emplace_back(n, JS_DupValue(ctx, v));
    list->saved.push_back(std::move(copy));
  }
  return record_call(ctx, self, 0, {});
}

JSValue restore(JSContext* ctx, JSValueConst self, int, JSValueConst*) {
  CallList* list = call_list(ctx, self);
  // Without a matching `save` nothing changes and nothing is recorded, which keeps recorded
  // restores from outnumbering the saves.
  if (list == nullptr || list->saved.empty()) return JS_UNDEFINED;
  // The current values have to be freed before the saved ones replace them, since the vector does
  // not own references by itself.
  free_state(JS_GetRuntime(ctx), list->state);
  list->state = std::move(list->saved.back());
  list->saved.pop_back();
  return record_call(ctx, self, 1, {});
}

// Has no call id of its own: it records `setTransform`, call 6, with the identity matrix 1, 0, 0,
// 1, 0, 0.
JSValue reset_transform(JSContext* ctx, JSValueConst self, int, JSValueConst*) {
  const std::array<JSValueConst, 6> identity = {JS_NewInt32(ctx, 1), JS_NewInt32(ctx, 0), JS_NewInt32(ctx, 0),
                                                JS_NewInt32(ctx, 1), JS_NewInt32(ctx, 0), JS_NewInt32(ctx, 0)};
  return record_call(ctx, self, 6, identity);
}

// The numbers of a dash array: only an array counts, at most 65,536 items.
std::vector<double> dash_numbers(JSContext* ctx, JSValueConst v) {
  std::vector<double> out;
  if (!JS_IsArray(v)) return out;
  int64_t n = 0;
  if (JS_GetLength(ctx, v, &n) < 0) {
    clear_exception(ctx);
    return out;
  }
  n = std::clamp<int64_t>(n, 0, kMaxDashItems);
  for (int64_t i = 0; i < n; ++i) {
    handles::Value item(ctx, JS_GetPropertyInt64(ctx, v, i));
    double d = NAN;
    // An item that cannot be read or converted becomes NaN and keeps its place, so the length
    // still matches the script's array.
    if (item.is_exception() || JS_ToFloat64(ctx, &d, item.get()) < 0) {
      clear_exception(ctx);
      d = NAN;
    }
    out.push_back(d);
  }
  return out;
}

JSValue number_array(JSContext* ctx, const std::vector<double>& numbers) {
  JSValue array = JS_NewArray(ctx);
  if (JS_IsException(array)) return array;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    // The setter takes over the number even when it fails, so just the array needs freeing.
    if (JS_SetPropertyUint32(ctx, array, static_cast<uint32_t>(i), JS_NewNumber(ctx, numbers[i])) < 0) {
      JS_FreeValue(ctx, array);
      return JS_EXCEPTION;
    }
  }
  return array;
}

JSValue set_line_dash(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv) {
  // A fresh array of plain numbers is both stored and recorded, so the script can change its own
  // array afterwards without effect. Anything but an array gives an empty list.
  handles::Value array(ctx, number_array(ctx, dash_numbers(ctx, arg(argc, argv, 0))));
  if (array.is_exception()) return JS_EXCEPTION;
  if (CallList* list = call_list(ctx, self)) store_state(ctx, *list, "lineDash", array.get());
  JSValueConst v = array.get();
  return record_call(ctx, self, 30, std::span<const JSValueConst>(&v, 1));
}

JSValue get_line_dash(JSContext* ctx, JSValueConst self, int, JSValueConst*) {
  std::vector<double> numbers;
  if (const CallList* list = call_list(ctx, self)) {
    JSValue v = find_state(*list, "lineDash");
    if (!JS_IsUninitialized(v)) numbers = dash_numbers(ctx, v);
  }
  // An odd list is returned twice over, so 5, 3, 2 reads back as 5, 3, 2, 5, 3, 2. The stored and
  // recorded list keeps its three items.
  if (numbers.size() % 2 == 1) {
    // The count is taken first because the vector grows inside the loop.
    const std::size_t n = numbers.size();
    for (std::size_t i = 0; i < n; ++i) numbers.push_back(numbers[i]);
  }
  return number_array(ctx, numbers);
}

// Registers the classes if needed. 0 means that failed, and callers have to test for it before
// they use the id.
JSClassID class_id(JSContext* ctx, CanvasClass c) {
  state::JsContextState* st = registered(ctx);
  return st ? st->canvas_classes[c] : 0;
}

bool is_path2d(JSContext* ctx, JSValueConst v) {
  // `JS_GetOpaque` gives null for a value of another class, so plain objects, gradients and
  // contexts all answer false.
  const JSClassID id = class_id(ctx, kPathClass);
  return id != 0 && JS_GetOpaque(v, id) != nullptr;
}

JSValue fill_or_clip(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, int magic) {
  const std::uint32_t call = magic == 0 ? 18 : 20;
  handles::Value rule_default(ctx, JS_NewString(ctx, "nonzero"));
  // Both calls take a path and a rule, in that order, with null for no path. `fill('evenodd')`
  // records null and 'evenodd'; `fill(path)` records the path and 'nonzero'.
  std::array<JSValueConst, 2> ops = {JS_NULL, rule_default.get()};
  if (argc > 0 && is_path2d(ctx, argv[0])) {
    ops[0] = argv[0];
    if (argc > 1 && !JS_IsUndefined(argv[1])) ops[1] = argv[1];
  } else if (argc > 0 && !JS_IsUndefined(argv[0])) {
    ops[1] = argv[0];
  }
  return record_call(ctx, self, call, ops);
}

JSValue stroke(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv) {
  // An argument that is not a Path2D is dropped, and the call is recorded as if it had none.
  JSValueConst path = argc > 0 && is_path2d(ctx, argv[0]) ? argv[0] : JS_NULL;
  return record_call(ctx, self, 19, std::span<const JSValueConst>(&path, 1));
}

// isPointInPath (magic 0) and isPointInStroke (1): the recorded calls are
// converted and replayed through the hit geometry, at once and without
// drawing; the point is in canvas space. A frozen context answers from its
// snapshot. A list that does not convert, or a Path2D argument that gives
// no path, answers false.
JSValue point_in(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, int magic) {
  const CallList* list = call_list(ctx, self);
  if (list == nullptr) return throw_not_canvas(ctx);
  const bool path_given = argc > 0 && is_path2d(ctx, argv[0]);
  const int first = path_given ? 1 : 0;
  // A coordinate that throws on conversion becomes NaN instead of passing the exception to the
  // script.
  auto coordinate = [&](int i) {
    double d = 0;
    if (JS_ToFloat64(ctx, &d, arg(argc, argv, i)) < 0) {
      clear_exception(ctx);
      return std::numeric_limits<float>::quiet_NaN();
    }
    return static_cast<float>(d);
  };
  // With a path in front, the coordinates and the rule each move along by one argument.
  const float x = coordinate(first), y = coordinate(first + 1);
  const bool even_odd = text_of(ctx, arg(argc, argv, first + 2)) == "evenodd";
  std::shared_ptr<const qel_core::paint::CanvasPath> given;
  if (path_given) {
    Budget budget;
    std::vector<JSValue> retained;
    // The path is wrapped in a stroke call of its own, so the normal conversion turns it into
    // geometry, which is then taken from the resulting operation's payload.
    CellList stroke_of_path{Cell::number(19), value_to_cell(ctx, argv[0], 0, budget, retained)};
    // The path object stays alive through the caller's argument and holds its own references, so
    // these extra ones can go at once.
    for (JSValue v : retained) JS_FreeValue(ctx, v);
    auto converted = convert_calls(stroke_of_path, stroke_of_path.size());
    if (converted && !converted->ops.empty() && converted->ops.back().kind == qel_core::paint::OpKind::Stroke) {
      given = std::static_pointer_cast<const qel_core::paint::CanvasPath>(converted->ops.back().payload);
    }
    if (!given) return JS_FALSE;
  }
  // Conversion runs no script, so the cells cannot change under it.
  const CellList& cells = list->frozen && list->snapshot ? *list->snapshot : list->cells;
  auto drawing = convert_calls(cells, cells.size());
  if (!drawing) return JS_FALSE;
  namespace hit = qel_core::canvas::hit;
  hit::Replayed replayed = hit::replay(drawing->ops);
  // The replay is needed even with a given path, because it yields the matrix and the line state.
  // Just its path is emptied and refilled with the given segments under the current matrix.
  if (given) {
    replayed.path.subpaths.clear();
    for (const qel_core::paint::PathElement& e : given->elements) {
      hit::add_segment(replayed.path, replayed.state.matrix, e);
    }
  }
  // The fill rule has a meaning for the fill test alone; the stroke test ignores it.
  const bool in = magic == 1 ? hit::in_stroke(replayed.path, replayed.state, {x, y})
                             : hit::in_fill(replayed.path, {x, y}, even_odd);
  return JS_NewBool(ctx, in);
}

JSValue fill_or_stroke_text(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv, int magic) {
  // The text is converted now, so later changes to an object argument do not matter. Unlike
  // `text_of`, an exception from the conversion reaches the script.
  handles::Value text(ctx, JS_ToString(ctx, arg(argc, argv, 0)));
  if (text.is_exception()) return JS_EXCEPTION;
  JSValueConst max_width = arg(argc, argv, 3);
  // The operands are text, x, y and the width limit, with null when no limit was given.
  const std::array<JSValueConst, 4> ops = {text.get(), arg(argc, argv, 1), arg(argc, argv, 2),
                                           JS_IsUndefined(max_width) ? JS_NULL : max_width};
  return record_call(ctx, self, magic == 0 ? 40 : 41, ops);
}

JSValue new_list_object(JSContext* ctx, CanvasClass c, JSValueConst new_target);

JSValue create_gradient(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int magic) {
  // How many numbers the linear, radial and conic forms take, indexed by the magic number.
  static constexpr std::array<int, 3> kNumbers = {4, 6, 3};
  handles::Value gradient(ctx, new_list_object(ctx, kGradientClass, JS_UNDEFINED));
  if (gradient.is_exception()) return JS_EXCEPTION;
  CallList* list = call_list(ctx, gradient.get());
  // A gradient's list starts with its kind, the magic number, where other lists have a call id. A
  // linear one is 0, four numbers and the list of stops.
  list->cells.push_back(Cell::number(magic));
  for (int i = 0; i < kNumbers[static_cast<std::size_t>(magic)]; ++i) {
    double d = NAN;
    if (JS_ToFloat64(ctx, &d, arg(argc, argv, i)) < 0) {
      clear_exception(ctx);
      d = NAN;
    }
    list->cells.push_back(Cell::number(d));
  }
  // The stops list has to stay the last cell, as `add_color_stop` looks for it there.
  list->cells.push_back(Cell::list(CellList{}));
  return gradient.release();
}

JSValue add_color_stop(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv) {
  double offset = NAN;
  if (JS_ToFloat64(ctx, &offset, arg(argc, argv, 0)) < 0) {
    clear_exception(ctx);
    offset = NAN;
  }
  // Both arguments are converted before the list is looked at, since the conversion can run script
  // that changes it.
  std::string colour = text_of(ctx, arg(argc, argv, 1));
  CallList* list = call_list(ctx, self);
  if (list == nullptr || list->cells.empty()) return JS_UNDEFINED;
  // The last cell is a list for a gradient; on an object where it is something else the call does
  // nothing.
  const SharedCells* stops = list->cells.back().as_list();
  if (stops == nullptr) return JS_UNDEFINED;
  // Lists are shared between cells, so the stops are copied, extended and put back. A fill style
  // recorded earlier keeps the stops it had then. Stops lie flat in the list: offset, colour,
  // offset, colour.
  CellList own = **stops;
  own.push_back(Cell::number(offset));
  own.push_back(Cell::text(std::move(colour)));
  list->cells.back() = Cell::list(std::move(own));
  return JS_UNDEFINED;
}

// What an <image> node shows, as drawImage's source and natural size: the
// URL of its `src` and the size the `src` gave, if any. False when the
// node keeps no `src` that names a URL.
bool image_node_source(JSContext* ctx, const dom::NodeRecord& node, handles::Value& source, handles::Value& width,
                       handles::Value& height) {
  JSValueConst src = dom::image_source_of(node);
  if (JS_IsUndefined(src)) return false;
  image_sources::ErrorSlot dropped;  // reads that throw count as absent
  std::optional<qel_core::messages::ImageSource> decoded = image_sources::decode_image_source(ctx, src, dropped);
  if (!decoded || decoded->url.empty()) return false;
  source = handles::new_string(ctx, decoded->url);
  // Without a size the caller's NaN values stay in place.
  if (decoded->size) {
    width = handles::Value(ctx, JS_NewFloat64(ctx, decoded->size->width));
    height = handles::Value(ctx, JS_NewFloat64(ctx, decoded->size->height));
  }
  return true;
}

// Names what drawImage was given, for the log.
std::string described(JSContext* ctx, JSValueConst image) {
  if (JS_IsUndefined(image)) return "no image";
  if (const dom::NodeRecord* node = dom::node_of(ctx, image)) {
    const std::string_view kind = dom::kind_name(node->kind);
    return fmt::format("a <{}> element with no `src`", kind.empty() ? "unknown" : kind);
  }
  if (JS_IsObject(image)) return "an object without a `url`";
  return "a value that is no image";
}

JSValue draw_image(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv) {
  JSValueConst image = arg(argc, argv, 0);
  handles::Value source(ctx, JS_UNDEFINED);
  // NaN stands for a natural size that is not known.
  handles::Value width(ctx, JS_NewFloat64(ctx, NAN)), height(ctx, JS_NewFloat64(ctx, NAN));
  const dom::NodeRecord* node = dom::node_of(ctx, image);
  if (JS_IsString(image)) {
    source = handles::Value(ctx, JS_DupValue(ctx, image));
  } else if (node != nullptr) {
    // An <image> element draws what it shows.
    if (node->kind == static_cast<uint8_t>(dom::ElementKind::Image)) image_node_source(ctx, *node, source, width, height);
  } else if (JS_IsObject(image)) {
    // A plain object is read through its properties, so a getter that throws passes its exception
    // on to the script.
    handles::Value size(ctx, JS_GetPropertyStr(ctx, image, "size"));
    if (size.is_exception()) return JS_EXCEPTION;
    if (JS_IsObject(size.get())) {
      handles::Value w(ctx, JS_GetPropertyStr(ctx, size.get(), "width"));
      if (w.is_exception()) return JS_EXCEPTION;
      handles::Value h(ctx, JS_GetPropertyStr(ctx, size.get(), "height"));
      if (h.is_exception()) return JS_EXCEPTION;
      if (!JS_IsUndefined(w.get())) width = std::move(w);
      if (!JS_IsUndefined(h.get())) height = std::move(h);
    }
    source = handles::Value(ctx, JS_GetPropertyStr(ctx, image, "url"));
    if (source.is_exception()) return JS_EXCEPTION;
  }
  // A missing source is logged but not thrown, and the call is still recorded.
  if (!JS_IsString(source.get())) {
    if (state::JsContextState* st = state::context_state(ctx)) {
      protocol::warn_once(st->warnings, fmt::format(kNoImageSource, described(ctx, image)));
    }
  }
  // The number of arguments after the image picks the form: eight or more with a source rectangle,
  // four to seven with a destination size, fewer with a position alone.
  const int c = std::max(argc - 1, 0);
  handles::Value rect(ctx, JS_NULL);
  std::array<JSValueConst, 6> ops{};
  ops[0] = source.get();
  if (c >= 8) {
    rect = handles::Value(ctx, JS_NewArray(ctx));
    if (rect.is_exception()) return JS_EXCEPTION;
    for (int i = 0; i < 4; ++i) {
      // The array takes over the reference it is given, while `argv` is borrowed, hence the
      // duplicate.
      if (JS_SetPropertyUint32(ctx, rect.get(), static_cast<uint32_t>(i), JS_DupValue(ctx, argv[1 + i])) < 0) {
        return JS_EXCEPTION;
      }
    }
    // The recorded order is source, source rectangle, x, y, width, height. Arguments 1 to 4 became
    // the rectangle, so 5 to 8 are the destination.
    for (int i = 0; i < 4; ++i) ops[static_cast<std::size_t>(2 + i)] = argv[5 + i];
  } else if (c >= 4) {
    for (int i = 0; i < 4; ++i) ops[static_cast<std::size_t>(2 + i)] = argv[1 + i];
  } else {
    JSValueConst dx = arg(argc, argv, 1), dy = arg(argc, argv, 2);
    ops[2] = JS_IsUndefined(dx) ? JS_NewInt32(ctx, 0) : dx;
    ops[3] = JS_IsUndefined(dy) ? JS_NewInt32(ctx, 0) : dy;
    // Drawing at a position alone uses the natural size found above as the destination size.
    ops[4] = width.get();
    ops[5] = height.get();
  }
  ops[1] = rect.get();
  return record_call(ctx, self, 42, ops);
}

// Appends a copy of `source`'s cells and retained values to `target`.
void append_path(JSContext* ctx, JSValueConst target, JSValueConst source) {
  const CallList* from = call_list(ctx, source);
  CallList* to = call_list(ctx, target);
  if (from == nullptr || to == nullptr) return;
  // The cells are copied first because a script may add a path to itself, and a vector cannot
  // insert a range of its own elements.
  const CellList cells = from->cells;
  to->cells.insert(to->cells.end(), cells.begin(), cells.end());
  for (JSValue v : from->retained) to->retained.push_back(JS_DupValue(ctx, v));
}

JSValue add_path(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv) {
  append_path(ctx, self, arg(argc, argv, 0));
  return JS_UNDEFINED;
}

JSValue path2d_construct(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) {
  handles::Value path(ctx, new_list_object(ctx, kPathClass, new_target));
  if (path.is_exception()) return JS_EXCEPTION;
  JSValueConst a = arg(argc, argv, 0);
  // A string is kept as path data text behind the call id `kPathTextCall` and is not parsed here.
  // Any other argument that has no recorded cells leaves the path empty.
  if (JS_IsString(a)) {
    CallList* list = call_list(ctx, path.get());
    list->cells.push_back(Cell::number(kPathTextCall));
    list->cells.push_back(Cell::path_data(text_of(ctx, a)));
  } else {
    append_path(ctx, path.get(), a);
  }
  return path.release();
}

JSValue illegal_constructor(JSContext* ctx, JSValueConst, int, JSValueConst*) {
  return JS_ThrowTypeError(ctx, "%s", kIllegalConstructor);
}

// ---- text metrics ----

qel_core::paint::CanvasFont font_of(const qel_core::style::FontDescription& d) {
  return {d.size, d.weight, d.style == 1, d.family, d.variant};
}

// A stored state value as text; none when absent or when it cannot be read.
std::optional<std::string> state_text(JSContext* ctx, JSValueConst self, std::string_view name) {
  const CallList* list = call_list(ctx, self);
  if (list == nullptr) return std::nullopt;
  JSValue v = find_state(*list, name);
  if (JS_IsUninitialized(v)) return std::nullopt;
  handles::CString s(ctx, v);
  if (!s.ok()) {
    clear_exception(ctx);
    return std::nullopt;
  }
  return s.str();
}

JSValue measure_text(JSContext* ctx, JSValueConst self, int argc, JSValueConst* argv) {
  std::string text = text_of(ctx, arg(argc, argv, 0));
  std::uint8_t numeric = 0;
  if (auto v = state_text(ctx, self, "fontVariantNumeric")) numeric = qel_core::style::parse_font_variant_numeric(*v).value_or(0);
  qel_core::style::FontDescription description = qel_core::style::default_font_description();
  if (auto f = state_text(ctx, self, "font")) {
    // A font text that does not parse leaves the default description in use.
    if (auto parsed = qel_core::style::parse_font(*f)) description = *parsed;
  }
  qel_core::paint::CanvasFont font = font_of(description);
  // Keeps the lowest bit of the font's own variant and takes the other bits from the numeric
  // setting: variant 1 with numeric 4 gives 5.
  if (numeric != 0) font.variant = static_cast<std::uint8_t>((font.variant & 1) | numeric);
  state::JsContextState* st = registered(ctx);
  if (st == nullptr) return JS_EXCEPTION;
  float width = 0;
  // A host that installed no width function gives width 0.
  if (st->shared && st->shared->canvas_text.width) width = st->shared->canvas_text.width(font, text);
  handles::Value metrics(ctx, JS_NewObjectProtoClass(ctx, st->canvas_prototypes[kMetricsClass].get(),
                                                     st->canvas_classes[kMetricsClass]));
  if (metrics.is_exception()) return JS_EXCEPTION;
  // The object owns this record, and `finalize_metrics` deletes it. The font is a copy, so setting
  // another font on the context later does not alter these metrics.
  JS_SetOpaque(metrics.get(), new MetricsRecord{std::move(text), std::move(font)});
  if (JS_DefinePropertyValueStr(ctx, metrics.get(), "width", JS_NewNumber(ctx, width), JS_PROP_C_W_E) < 0) {
    return JS_EXCEPTION;
  }
  return metrics.release();
}

JSValue metrics_get(JSContext* ctx, JSValueConst self, int magic) {
  const JSClassID id = class_id(ctx, kMetricsClass);
  auto* record = id != 0 ? static_cast<MetricsRecord*>(JS_GetOpaque(self, id)) : nullptr;
  if (record == nullptr) return JS_UNDEFINED;
  // Ascent and descent are looked up together on the first read of either, so scripts that want
  // just the width do not pay for them. Without a host function both stay 0, and that is cached as
  // well.
  if (!record->cached) {
    state::JsContextState* st = state::context_state(ctx);
    if (st != nullptr && st->shared && st->shared->canvas_text.metrics) {
      auto [ascent, descent] = st->shared->canvas_text.metrics(record->font, record->text);
      record->ascent = ascent;
      record->descent = descent;
    }
    record->cached = true;
  }
  return JS_NewNumber(ctx, magic == 0 ? record->ascent : record->descent);
}

// ---- registration ----

bool define_function(JSContext* ctx, JSValueConst proto, const char* name, JSCFunction* fn, int length) {
  // The property takes over the new function. It is writable and configurable but not enumerable,
  // as built-in methods are.
  return JS_DefinePropertyValueStr(ctx, proto, name, JS_NewCFunction(ctx, fn, name, length),
                                   JS_PROP_CONFIGURABLE | JS_PROP_WRITABLE) >= 0;
}
bool define_magic(JSContext* ctx, JSValueConst proto, const char* name, JSCFunctionMagic* fn, int length, int magic) {
  return JS_DefinePropertyValueStr(ctx, proto, name,
                                   JS_NewCFunctionMagic(ctx, fn, name, length, JS_CFUNC_generic_magic, magic),
                                   JS_PROP_CONFIGURABLE | JS_PROP_WRITABLE) >= 0;
}
bool define_accessor(JSContext* ctx, JSValueConst proto, const char* name, JSValue getter, JSValue setter, int flags) {
  // `JS_DefinePropertyGetSet` takes over both functions, so they need freeing here just when it is
  // not reached. Freeing an exception marker or undefined has no effect.
  if (JS_IsException(getter) || JS_IsException(setter)) {
    JS_FreeValue(ctx, getter);
    JS_FreeValue(ctx, setter);
    return false;
  }
  JSAtom atom = JS_NewAtom(ctx, name);
  const int r = JS_DefinePropertyGetSet(ctx, proto, atom, getter, setter, flags);
  JS_FreeAtom(ctx, atom);
  return r >= 0;
}
JSValue magic_getter(JSContext* ctx, const char* name, JSValue (*fn)(JSContext*, JSValueConst, int), int magic) {
  // The union lets a getter with a magic number pass through the generic pointer that
  // `JS_NewCFunction2` takes; the function type given there tells the engine how to call it.
  JSCFunctionType t;
  t.getter_magic = fn;
  return JS_NewCFunction2(ctx, t.generic, name, 0, JS_CFUNC_getter_magic, magic);
}
JSValue magic_setter(JSContext* ctx, const char* name, JSValue (*fn)(JSContext*, JSValueConst, JSValueConst, int),
                     int magic) {
  JSCFunctionType t;
  t.setter_magic = fn;
  return JS_NewCFunction2(ctx, t.generic, name, 1, JS_CFUNC_setter_magic, magic);
}

// Used for both the Path2D and the context prototype, so the nine methods share one implementation
// and differ by their magic number, the row index.
bool path_methods(JSContext* ctx, JSValueConst proto) {
  const Tables& t = tables();
  for (int i = 0; i < kPathMethods; ++i) {
    const MethodRow& row = t.methods[static_cast<std::size_t>(i)];
    if (!define_magic(ctx, proto, row.name, generic_method, static_cast<int>(row.params.size()), i)) return false;
  }
  return true;
}

bool context_members(JSContext* ctx, JSValueConst proto) {
  const Tables& t = tables();
  if (!path_methods(ctx, proto)) return false;
  for (std::size_t i = kPathMethods; i < t.methods.size(); ++i) {
    if (!define_magic(ctx, proto, t.methods[i].name, generic_method, static_cast<int>(t.methods[i].params.size()),
                      static_cast<int>(i))) {
      return false;
    }
  }
  // A method outside the table. One of `fn` and `magic_fn` is set, and `magic` counts for the
  // second alone.
  struct Native {
    const char* name;
    JSCFunction* fn;
    JSCFunctionMagic* magic_fn;
    int length;
    int magic;
  };
  // Rows that share a function differ by the last number: 0 and 1 tell fill from clip and fill
  // text from stroke text, and 0 to 2 choose the kind of gradient.
  const std::array<Native, 17> natives = {{
      {"isPointInPath", nullptr, point_in, 4, 0},
      {"isPointInStroke", nullptr, point_in, 3, 1},
      {"roundRect", round_rect, nullptr, 5, 0},
      {"save", save, nullptr, 0, 0},
      {"restore", restore, nullptr, 0, 0},
      {"resetTransform", reset_transform, nullptr, 0, 0},
      {"setLineDash", set_line_dash, nullptr, 1, 0},
      {"getLineDash", get_line_dash, nullptr, 0, 0},
      {"fill", nullptr, fill_or_clip, 2, 0},
      {"stroke", stroke, nullptr, 1, 0},
      {"clip", nullptr, fill_or_clip, 2, 1},
      {"fillText", nullptr, fill_or_stroke_text, 4, 0},
      {"strokeText", nullptr, fill_or_stroke_text, 4, 1},
      {"measureText", measure_text, nullptr, 1, 0},
      {"createLinearGradient", nullptr, create_gradient, 4, 0},
      {"createRadialGradient", nullptr, create_gradient, 6, 1},
      {"createConicGradient", nullptr, create_gradient, 3, 2},
  }};
  for (const Native& n : natives) {
    const bool ok = n.fn ? define_function(ctx, proto, n.name, n.fn, n.length)
                         : define_magic(ctx, proto, n.name, n.magic_fn, n.length, n.magic);
    if (!ok) return false;
  }
  if (!define_function(ctx, proto, "drawImage", draw_image, 9)) return false;
  for (std::size_t i = 0; i < t.state.size(); ++i) {
    const char* name = t.state[i].name;
    const int magic = static_cast<int>(i);
    if (!define_accessor(ctx, proto, name, magic_getter(ctx, name, state_get, magic),
                         magic_setter(ctx, name, state_set, magic), JS_PROP_CONFIGURABLE)) {
      return false;
    }
  }
  // This getter has no magic number and is cast to the generic type; `JS_CFUNC_getter` makes the
  // engine call it with its true signature. The undefined setter makes `canvas` read-only.
  JSValue getter = JS_NewCFunction2(ctx, reinterpret_cast<JSCFunction*>(canvas_get), "canvas", 0, JS_CFUNC_getter, 0);
  return define_accessor(ctx, proto, "canvas", getter, JS_UNDEFINED, JS_PROP_CONFIGURABLE);
}

bool make_constructor(JSContext* ctx, JSValueConst proto, const char* name, JSCFunction* fn, int length, bool real) {
  // A real constructor has to be called with `new`. The other type can be called both ways, so
  // that `illegal_constructor` gives its own message in either case.
  JSValue ctor = JS_NewCFunction2(ctx, fn, name, length, real ? JS_CFUNC_constructor : JS_CFUNC_constructor_or_func, 0);
  if (JS_IsException(ctor)) return false;
  // Links the two in both directions; `constructor_of` later reads the constructor back from the
  // prototype. Both links hold their own references, so the local one is freed.
  const int r = JS_SetConstructor(ctx, ctor, proto);
  JS_FreeValue(ctx, ctor);
  return r >= 0;
}

// Returns the context's state with the canvas classes ready, setting them up on the first call.
// Null means failure, and callers pass that on as an exception.
state::JsContextState* registered(JSContext* ctx) {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) {
    JS_ThrowInternalError(ctx, "qel canvas: no script context");
    return nullptr;
  }
  if (st->canvas_registered) return st;
  JSRuntime* rt = JS_GetRuntime(ctx);
  for (std::size_t i = 0; i < kClassNames.size(); ++i) {
    JSClassID& id = st->canvas_classes[i];
    JS_NewClassID(rt, &id);
    // An earlier attempt that failed further down may have registered the class already;
    // registering the same id twice is an error.
    if (!JS_IsRegisteredClass(rt, id)) {
      // A metrics record holds no script values, so its class needs no mark function.
      JSClassDef def{kClassNames[i], i == kMetricsClass ? finalize_metrics : finalize_list,
                     i == kMetricsClass ? nullptr : mark_list, nullptr, nullptr};
      if (JS_NewClass(rt, id, &def) < 0) return nullptr;
    }
  }
  // The prototypes stay in local holders until all of them are complete, so a failure on the way
  // frees them and leaves the state's slots untouched.
  std::array<handles::Value, 4> protos;
  for (auto& p : protos) {
    p = handles::Value(ctx, JS_NewObject(ctx));
    if (p.is_exception()) return nullptr;
  }
  // Stops at the first step that fails. TextMetrics gets accessors but no constructor, so its
  // objects come from `measureText`.
  const bool ok =
      path_methods(ctx, protos[kPathClass].get()) &&
      define_function(ctx, protos[kPathClass].get(), "roundRect", round_rect, 5) &&
      define_function(ctx, protos[kPathClass].get(), "addPath", add_path, 1) &&
      context_members(ctx, protos[kContextClass].get()) &&
      define_function(ctx, protos[kGradientClass].get(), "addColorStop", add_color_stop, 2) &&
      define_accessor(ctx, protos[kMetricsClass].get(), "fontBoundingBoxAscent",
                      magic_getter(ctx, "fontBoundingBoxAscent", metrics_get, 0), JS_UNDEFINED,
                      JS_PROP_CONFIGURABLE | JS_PROP_ENUMERABLE) &&
      define_accessor(ctx, protos[kMetricsClass].get(), "fontBoundingBoxDescent",
                      magic_getter(ctx, "fontBoundingBoxDescent", metrics_get, 1), JS_UNDEFINED,
                      JS_PROP_CONFIGURABLE | JS_PROP_ENUMERABLE) &&
      make_constructor(ctx, protos[kPathClass].get(), "Path2D", path2d_construct, 1, true) &&
      make_constructor(ctx, protos[kContextClass].get(), "CanvasRenderingContext2D", illegal_constructor, 0, false) &&
      make_constructor(ctx, protos[kGradientClass].get(), "CanvasGradient", illegal_constructor, 0, false);
  if (!ok) return nullptr;
  for (std::size_t i = 0; i < protos.size(); ++i) {
    // The class takes over a reference of its own. The duplicate has to be made before the next
    // line moves the value out of the holder.
    JS_SetClassProto(ctx, st->canvas_classes[i], JS_DupValue(ctx, protos[i].get()));
    st->canvas_prototypes[i] = handles::HeldValue(std::move(protos[i]));
  }
  // Set last, because `call_list` and later calls take this flag to mean that every class and
  // prototype is in place.
  st->canvas_registered = true;
  return st;
}

JSValue new_list_object(JSContext* ctx, CanvasClass c, JSValueConst new_target) {
  state::JsContextState* st = registered(ctx);
  if (st == nullptr) return JS_EXCEPTION;
  handles::Value proto(ctx, JS_UNDEFINED);
  // `new_target` is the constructor that was called with `new`, so a script class that extends
  // Path2D gets its own prototype. Undefined, or a `prototype` that is no object, falls back to
  // the class's own.
  if (JS_IsObject(new_target)) {
    proto = handles::Value(ctx, JS_GetPropertyStr(ctx, new_target, "prototype"));
    if (proto.is_exception()) return JS_EXCEPTION;
  }
  JSValueConst use = JS_IsObject(proto.get()) ? proto.get() : st->canvas_prototypes[c].get();
  JSValue object = JS_NewObjectProtoClass(ctx, use, st->canvas_classes[c]);
  if (JS_IsException(object)) return object;
  // From here on the object owns the list, and `finalize_list` deletes it.
  JS_SetOpaque(object, new CallList());
  return object;
}

JSValue constructor_of(JSContext* ctx, CanvasClass c) {
  state::JsContextState* st = registered(ctx);
  if (st == nullptr) return JS_EXCEPTION;
  return JS_GetPropertyStr(ctx, st->canvas_prototypes[c].get(), "constructor");
}

}  // namespace

// Gives the list behind a context, path or gradient, and null for any other value, without
// throwing. The pointer belongs to the object and is valid just while that object lives.
CallList* call_list(JSContext* ctx, JSValueConst value) {
  if (JS_VALUE_GET_TAG(value) != JS_TAG_OBJECT) return nullptr;
  const JSClassID id = JS_GetClassID(value);
  const state::JsContextState* st = state::context_state(ctx);
  // Nothing is registered from here: before registration no such object can exist, so null is
  // already the right answer.
  if (st == nullptr || !st->canvas_registered) return nullptr;
  // The fourth class is left out because its objects carry a `MetricsRecord`, and treating that as
  // a `CallList` would read the wrong type.
  for (std::size_t i = 0; i < 3; ++i)
    if (st->canvas_classes[i] == id) return static_cast<CallList*>(JS_GetOpaque(value, id));
  return nullptr;
}

JSValue new_context(JSContext* ctx, JSValueConst canvas, std::optional<std::pair<double, double>> offscreen_size) {
  JSValue object = new_list_object(ctx, kContextClass, JS_UNDEFINED);
  if (JS_IsException(object)) return object;
  CallList* list = static_cast<CallList*>(JS_GetOpaque(object, JS_GetClassID(object)));
  // The context keeps its canvas alive through this reference, which `finalize_list` gives back.
  list->canvas = JS_DupValue(ctx, canvas);
  // Just a context with an offscreen size gets a tracker, which `Recording::finish` consults after
  // every call.
  if (offscreen_size) {
    list->tracker.emplace();
    list->tracker->width = offscreen_size->first;
    list->tracker->height = offscreen_size->second;
  }
  return object;
}

// Whole numbers in the 32-bit range become integers: 300.0 gives 300. 2.5, negative zero, NaN and
// the infinities stay floating point, since an integer cannot hold them.
JSValue size_number(JSContext* ctx, double d) {
  if (std::trunc(d) == d && d >= std::numeric_limits<std::int32_t>::min() &&
      d <= std::numeric_limits<std::int32_t>::max() && !(d == 0 && std::signbit(d))) {
    return JS_NewInt32(ctx, static_cast<std::int32_t>(d));
  }
  return JS_NewFloat64(ctx, d);
}

// Reading any of these three constructors registers the classes if that has not happened yet. The
// caller owns the returned reference.
JSValue path2d_value(JSContext* ctx) { return constructor_of(ctx, kPathClass); }
JSValue context_value(JSContext* ctx) { return constructor_of(ctx, kContextClass); }
JSValue gradient_value(JSContext* ctx) { return constructor_of(ctx, kGradientClass); }

}  // namespace qel_js::canvas
