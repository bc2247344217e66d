#include "qel_js/protocol/style.h"

#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "qel_js/context/handles.h"
#include "qel_core/style/style_object.h"
#include "qel_js/host/host.h"
#include "qel_js/context/state.h"
#include "qel_js/dom/op_queue.h"

namespace qel_js::protocol {

namespace {

using handles::PropertyList;

bool is_number(JSValueConst v) { return JS_IsNumber(v); }

double number_of(JSValueConst v) {
  return JS_VALUE_GET_TAG(v) == JS_TAG_INT ? JS_VALUE_GET_INT(v) : JS_VALUE_GET_FLOAT64(v);
}

// The text of the pending exception, which is taken out of the engine and
// freed: an Error's error text ("Error: boom"), anything else as the
// script would write it.
std::string take_exception_text(JSContext* ctx) {
  handles::Value exception = handles::take_exception(ctx);
  if (!JS_IsError(exception.get())) return host::thrown_value_text(ctx, exception.get());
  handles::CString text(ctx, exception.get());
  if (text.ok()) return text.str();
  handles::take_exception(ctx);
  return "Error";
}

struct Layer {
  std::optional<float> x, y;
  float blur = 0, spread = 0;
  std::optional<std::string> color;
  bool inset = false;
};

// One layer, or the layer error's text.
std::expected<Layer, std::string> read_layer(JSContext* ctx, JSValueConst item, bool box) {
  if (!JS_IsObject(item)) return std::unexpected(std::string("a layer is an object"));
  PropertyList props{ctx};
  if (JS_GetOwnPropertyNames(ctx, &props.tab, &props.len, item, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) < 0) {
    return std::unexpected(take_exception_text(ctx));
  }
  Layer layer;
  for (uint32_t i = 0; i < props.len; ++i) {
    handles::Value value(ctx, JS_GetProperty(ctx, item, props.tab[i].atom));
    if (value.is_exception()) return std::unexpected(take_exception_text(ctx));
    if (value.is_undefined()) continue;
    handles::AtomText name_text(ctx, props.tab[i].atom);
    if (!name_text.ok()) return std::unexpected(take_exception_text(ctx));
    const std::string name = name_text.str();
    const bool numeric = name == "x" || name == "y" || name == "blur" || (box && name == "spread");
    if (numeric) {
      if (!is_number(value.get())) {
        if (animated_value_id(ctx, value.get())) {
          return std::unexpected(fmt::format("`{}` cannot be animated natively", name));
        }
        return std::unexpected(fmt::format("`{}` is a number", name));
      }
      const float f = static_cast<float>(number_of(value.get()));
      if (name == "x") layer.x = f;
      else if (name == "y") layer.y = f;
      else if (name == "blur") layer.blur = std::isnan(f) || f < 0 ? 0.0f : f;
      else layer.spread = f;
    } else if (name == "color") {
      if (!JS_IsString(value.get())) return std::unexpected(std::string("`color` is a color string"));
      handles::CString text(ctx, value.get());
      if (!text.ok()) return std::unexpected(take_exception_text(ctx));
      layer.color = text.str();
    } else if (box && name == "inset") {
      if (!JS_IsBool(value.get())) return std::unexpected(std::string("`inset` is a boolean"));
      layer.inset = JS_VALUE_GET_BOOL(value.get());
    } else {
      return std::unexpected(fmt::format("unsupported field `{}`", name));
    }
  }
  if (!layer.x || !layer.y) return std::unexpected(std::string("a layer needs `x` and `y`"));
  return layer;
}

}  // namespace

dom::JsResult<uint32_t> charge_array_length(JSContext* ctx, JSValueConst array, uint32_t& budget) {
  int64_t length = 0;
  if (JS_GetLength(ctx, array, &length) < 0) return std::unexpected(dom::Pending{});
  if (length < 0) length = 0;
  if (static_cast<uint64_t>(length) > budget) {
    const std::string text = fmt::format(kArrayBudgetMessage, kStyleItemBudget, length);
    JS_ThrowRangeError(ctx, "%s", text.c_str());
    return std::unexpected(dom::Pending{});
  }
  budget -= static_cast<uint32_t>(length);
  return static_cast<uint32_t>(length);
}

uint32_t array_length(JSContext* ctx, JSValueConst array, image_sources::ErrorSlot& slot) {
  auto length = charge_array_length(ctx, array, slot.budget);
  if (!length) {
    slot.hold(handles::take_exception(ctx));
    return 0;
  }
  return *length;
}

namespace {
template <class F>
std::string format_plain(F value) {
  if (value == 0 || !std::isfinite(value)) return "0";
  // The shortest digits in scientific form, then written out without the
  // exponent.
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc()) return "0";
  std::string_view text(buffer, static_cast<size_t>(end - buffer));
  std::string out;
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  const size_t e = text.find('e');
  std::string digits;
  for (char ch : text.substr(0, e)) {
    if (ch != '.') digits += ch;
  }
  int exponent = 0;
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
  // The decimal point goes after digit number exponent + 1.
  const int point = exponent + 1;
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<size_t>(point));
    out += '.';
    out += digits.substr(static_cast<size_t>(point));
  }
  return out;
}
}  // namespace

std::string format_f32(float value) { return format_plain(value); }
std::string format_f64(double value) { return format_plain(value); }

std::optional<double> animated_marker(JSContext* ctx, JSValueConst value) {
  if (!JS_IsObject(value)) return std::nullopt;
  handles::Value av(ctx, JS_GetPropertyStr(ctx, value, "__av"));
  if (av.is_exception()) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return std::nullopt;
  }
  if (!JS_IsNumber(av.get())) return std::nullopt;
  return number_of(av.get());
}

std::optional<uint32_t> animated_value_id(JSContext* ctx, JSValueConst value) {
  const std::optional<double> d = animated_marker(ctx, value);
  if (!d) return std::nullopt;
  if (std::isnan(*d) || *d <= 0) return 0u;
  if (*d >= 4294967295.0) return 0xFFFF'FFFFu;
  return static_cast<uint32_t>(*d);
}

dom::JsResult<std::optional<std::string>> shadow_layers_text(JSContext* ctx, std::string_view key, JSValueConst list,
                                                             uint32_t& budget, WarningSink& sink) {
  auto length = charge_array_length(ctx, list, budget);
  if (!length) return std::unexpected(length.error());
  const bool box = key == "boxShadow";
  std::string text;
  for (uint32_t i = 0; i < *length; ++i) {
    handles::Value item(ctx, JS_GetPropertyUint32(ctx, list, i));
    std::expected<Layer, std::string> layer =
        item.is_exception() ? std::unexpected(take_exception_text(ctx)) : read_layer(ctx, item.get(), box);
    if (!layer) {
      warn_once(sink, fmt::format("style `{}`: {}", key, layer.error()));
      return std::optional<std::string>();
    }
    if (i > 0) text += ", ";
    if (layer->inset) text += "inset ";
    text += fmt::format("{}px {}px {}px", format_f32(*layer->x), format_f32(*layer->y), format_f32(layer->blur));
    if (box) text += fmt::format(" {}px", format_f32(layer->spread));
    if (layer->color) {
      text += ' ';
      text += *layer->color;
    }
  }
  if (*length == 0) text = "none";
  return std::optional<std::string>(std::move(text));
}

namespace {

constexpr std::pair<std::string_view, uint8_t> kTransformNames[] = {
    {"translateX", 0}, {"translateY", 1}, {"scale", 2},  {"scaleX", 3}, {"scaleY", 4},      {"rotate", 5},
    {"rotateZ", 5},    {"rotateX", 6},    {"rotateY", 7}, {"skewX", 8}, {"skewY", 9}, {"perspective", 10}};

float starting_value(uint8_t kind) { return kind >= 2 && kind <= 4 ? 1.0f : 0.0f; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A whole decimal number, nothing else.
std::optional<float> read_number(std::string_view s) {
  s = trim(s);
  if (s.empty()) return std::nullopt;
  if (s.front() == '+') s.remove_prefix(1);
  float f = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), f);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return f;
}

std::optional<float> read_length_px(std::string_view s) {
  s = trim(s);
  float factor = 1;
  if (s.ends_with("px")) s.remove_suffix(2);
  else if (s.ends_with("pt")) { s.remove_suffix(2); factor = 4.0f / 3.0f; }
  else if (s.ends_with("rem")) { s.remove_suffix(3); factor = 16; }
  auto n = read_number(s);
  if (!n || !std::isfinite(*n * factor)) return std::nullopt;
  return *n * factor;
}

std::optional<std::string> string_value(JSContext* ctx, JSValueConst v) {
  handles::CString text(ctx, v);
  if (!text.ok()) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return std::nullopt;
  }
  return text.str();
}

}  // namespace

namespace {
// Entry lists given back by finished decodings, for the next ones: a style
// object per element would otherwise allocate and free a list each. Decodings
// nest (a getter may set a style prop), so a few are kept.
constexpr size_t kSpareEntryLists = 4;
constexpr size_t kSpareEntryCapacity = 64;
thread_local std::vector<std::vector<std::pair<JSAtom, JSValue>>> spare_entry_lists;
}  // namespace

StyleEntries::StyleEntries(JSContext* ctx) : ctx_(ctx) {
  if (!spare_entry_lists.empty()) {
    entries_ = std::move(spare_entry_lists.back());
    spare_entry_lists.pop_back();
  }
}

StyleEntries::~StyleEntries() {
  for (auto& [key, value] : entries_) {
    JS_FreeAtom(ctx_, key);
    // Numbers, null and undefined hold nothing.
    if (JS_VALUE_HAS_REF_COUNT(value)) JS_FreeValue(ctx_, value);
  }
  entries_.clear();
  if (spare_entry_lists.size() < kSpareEntryLists && entries_.capacity() <= kSpareEntryCapacity) {
    spare_entry_lists.push_back(std::move(entries_));
  }
}

void StyleEntries::put_owned(JSAtom key, JSValue value) {
  std::optional<size_t> found;
  if (entries_.size() <= kScanLimit) {
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].first == key) found = i;
    }
  } else {
    if (auto it = index_->find(key); it != index_->end()) found = it->second;
  }
  if (found) {
    JS_FreeAtom(ctx_, key);
    JS_FreeValue(ctx_, std::exchange(entries_[*found].second, value));
    return;
  }
  entries_.emplace_back(key, value);
  index_last();
}

dom::JsResult<> StyleEntries::fill_from_own_keys(JSValueConst object, handles::PropertyList& keys) {
  entries_.reserve(keys.len);
  for (uint32_t i = 0; i < keys.len; ++i) {
    JSValue v = JS_GetProperty(ctx_, object, keys.tab[i].atom);
    if (JS_IsException(v)) return std::unexpected(dom::Pending{});
    // The list's reference on the key moves to the entries (a null atom is
    // freed as nothing).
    entries_.emplace_back(std::exchange(keys.tab[i].atom, JS_ATOM_NULL), v);
  }
  if (entries_.size() > kScanLimit) index_all();
  return {};
}

void StyleEntries::fill_from_read(handles::PropertyList& keys, std::span<const JSValue> values) {
  entries_.reserve(values.size());
  for (size_t i = 0; i < values.size(); ++i) entries_.emplace_back(std::exchange(keys.tab[i].atom, JS_ATOM_NULL), values[i]);
  if (entries_.size() > kScanLimit) index_all();
}

void StyleEntries::index_last() {
  if (index_) {
    index_->emplace(entries_.back().first, entries_.size() - 1);
  } else if (entries_.size() > kScanLimit) {
    index_all();
  }
}

void StyleEntries::index_all() {
  index_ = std::make_unique<std::unordered_map<JSAtom, size_t>>();
  for (size_t i = 0; i < entries_.size(); ++i) index_->emplace(entries_[i].first, i);
}

dom::JsResult<> collect_style_entries(JSContext* ctx, JSValueConst value, StyleEntries& entries, uint32_t depth,
                                      uint32_t& budget, WarningSink* sink) {
  if (JS_IsArray(value)) {
    if (depth > 64) {
      JS_ThrowTypeError(ctx, "%s", kStylesTooDeep);
      return std::unexpected(dom::Pending{});
    }
    auto length = charge_array_length(ctx, value, budget);
    if (!length) return std::unexpected(length.error());
    for (uint32_t i = 0; i < *length; ++i) {
      handles::Value item(ctx, JS_GetPropertyUint32(ctx, value, i));
      if (item.is_exception()) return std::unexpected(dom::Pending{});
      if (auto r = collect_style_entries(ctx, item.get(), entries, depth + 1, budget, sink); !r) return r;
    }
    return {};
  }
  if (!JS_IsObject(value)) return {};
  if (sink != nullptr && JS_IsFunction(ctx, value)) warn_once(*sink, kFunctionAsStyle);
  PropertyList props{ctx};
  if (JS_GetOwnPropertyNames(ctx, &props.tab, &props.len, value, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) < 0) {
    return std::unexpected(dom::Pending{});
  }
  if (entries.size() == 0) return entries.fill_from_own_keys(value, props);
  for (uint32_t i = 0; i < props.len; ++i) {
    JSValue v = JS_GetProperty(ctx, value, props.tab[i].atom);
    if (JS_IsException(v)) return std::unexpected(dom::Pending{});
    // The list's reference on the key moves to the entries (a null atom is
    // freed as nothing).
    entries.put_owned(std::exchange(props.tab[i].atom, JS_ATOM_NULL), v);
  }
  return {};
}

std::optional<uint8_t> transform_kind_from_name(std::string_view name) {
  for (const auto& [n, kind] : kTransformNames) {
    if (n == name) return kind;
  }
  return std::nullopt;
}

dom::JsResult<std::vector<TransformItem>> decode_transform_list(JSContext* ctx, JSValueConst list, uint32_t& budget,
                                                                WarningSink& sink,
                                                                std::vector<handles::Value>* set_aside) {
  auto length = charge_array_length(ctx, list, budget);
  if (!length) return std::unexpected(length.error());
  std::vector<TransformItem> items;
  for (uint32_t i = 0; i < *length; ++i) {
    handles::Value item(ctx, JS_GetPropertyUint32(ctx, list, i));
    if (item.is_exception()) return std::unexpected(dom::Pending{});
    if (!JS_IsObject(item.get())) {
      // A conversion failure of the item into an object.
      const std::string text = fmt::format(host::kConversionError,
                                           host::value_kind_name(host::value_kind(ctx, item.get())), "object");
      JS_ThrowTypeError(ctx, "%s", text.c_str());
      return std::unexpected(dom::Pending{});
    }
    PropertyList props{ctx};
    if (JS_GetOwnPropertyNames(ctx, &props.tab, &props.len, item.get(), JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) < 0) {
      return std::unexpected(dom::Pending{});
    }
    for (uint32_t p = 0; p < props.len; ++p) {
      handles::AtomText name_text(ctx, props.tab[p].atom);
      if (!name_text.ok()) return std::unexpected(dom::Pending{});
      const std::string name = name_text.str();
      auto kind = transform_kind_from_name(name);
      if (!kind) {
        warn_once(sink, fmt::format(kUnsupportedTransform, name));
        continue;
      }
      handles::Value value(ctx, JS_GetProperty(ctx, item.get(), props.tab[p].atom));
      if (value.is_exception()) return std::unexpected(dom::Pending{});
      if (auto id = animated_value_id(ctx, value.get())) {
        items.push_back(TransformItem{starting_value(*kind), *kind, 1, *id});
        if (set_aside != nullptr) set_aside->push_back(std::move(value));
      } else if (JS_IsNumber(value.get())) {
        items.push_back(TransformItem{static_cast<float>(number_of(value.get())), *kind, 0, 0});
      } else if (JS_IsString(value.get())) {
        auto text = string_value(ctx, value.get());
        std::optional<float> n;
        if (text) {
          std::string_view t = trim(*text);
          if (*kind >= 5 && *kind <= 9 && t.ends_with("deg")) {
            n = read_number(t.substr(0, t.size() - 3));
          } else if (*kind >= 5 && *kind <= 9 && t.ends_with("rad")) {
            n = read_number(t.substr(0, t.size() - 3));
            if (n) *n *= 57.29578f;
          } else {
            n = read_number(t);
          }
        }
        if (n) items.push_back(TransformItem{*n, *kind, 0, 0});
        else warn_once(sink, fmt::format(kInvalidTransform, name));
      } else {
        warn_once(sink, fmt::format(kInvalidTransform, name));
      }
    }
  }
  return items;
}

dom::JsResult<std::optional<std::vector<TransformItem>>> decode_individual_transform(JSContext* ctx,
                                                                                     std::string_view key,
                                                                                     JSValueConst list,
                                                                                     uint32_t& budget,
                                                                                     WarningSink& sink,
                                                                                     std::vector<handles::Value>* set_aside) {
  auto length = charge_array_length(ctx, list, budget);
  if (!length) return std::unexpected(length.error());
  if (key == "rotate" || *length < 1 || *length > 2) {
    warn_once(sink, fmt::format(kTakesOneValue, key));
    return std::optional<std::vector<TransformItem>>();
  }
  const bool translate = key == "translate";
  std::vector<TransformItem> items;
  for (uint32_t i = 0; i < *length; ++i) {
    const uint8_t kind = translate ? static_cast<uint8_t>(i) : (*length == 1 ? 2 : static_cast<uint8_t>(3 + i));
    handles::Value value(ctx, JS_GetPropertyUint32(ctx, list, i));
    if (value.is_exception()) return std::unexpected(dom::Pending{});
    if (auto id = animated_value_id(ctx, value.get())) {
      items.push_back(TransformItem{starting_value(kind), kind, 1, *id});
      if (set_aside != nullptr) set_aside->push_back(std::move(value));
      continue;
    }
    if (JS_IsNumber(value.get())) {
      items.push_back(TransformItem{static_cast<float>(number_of(value.get())), kind, 0, 0});
      continue;
    }
    std::optional<TransformItem> item;
    if (JS_IsString(value.get())) {
      if (auto text = string_value(ctx, value.get())) {
        std::string_view t = trim(*text);
        if (t.ends_with("%")) {
          auto n = read_number(t.substr(0, t.size() - 1));
          if (n && std::isfinite(*n)) {
            item = TransformItem{*n / 100, translate ? static_cast<uint8_t>(11 + i) : kind, 0, 0};
          }
        } else if (translate) {
          if (auto n = read_length_px(t)) item = TransformItem{*n, kind, 0, 0};
        } else if (auto n = read_number(t)) {
          item = TransformItem{*n, kind, 0, 0};
        }
      }
    }
    if (!item) {
      warn_once(sink, fmt::format(kInvalidValueInStyle, key));
      if (set_aside != nullptr) set_aside->clear();
      return std::optional<std::vector<TransformItem>>();
    }
    items.push_back(*item);
  }
  return std::optional<std::vector<TransformItem>>(std::move(items));
}

namespace {

namespace cs = qel_core::style;

const char* outcome_name(cs::StyleObjectOutcome outcome) {
  return outcome == cs::StyleObjectOutcome::Unsupported ? "UnknownProperty" : "InvalidValue";
}

// A composed text handed to the property table; a refusal is reported with
// the outcome's name.
void apply_composed_text(std::string_view key, const std::string& text, cs::StyleEntries& out,
                         cs::ComputedStyle& style, WarningSink& sink) {
  const cs::StyleObjectOutcome outcome = cs::apply_object_property(out, style, key, cs::StyleInput::str(text));
  if (outcome != cs::StyleObjectOutcome::Handled) {
    warn_once(sink, fmt::format(kStyleKeyError, key, outcome_name(outcome)));
  }
}

size_t transform_item_count(const cs::ComputedStyle& style, uint8_t except_group) {
  size_t count = 0;
  for (uint8_t group = 0; group < 4; ++group) {
    if (group != except_group) count += style.transform_runs[group];
  }
  return count;
}

// A transform group declaration: replaces every item of `group`.
// Answers whether the group was accepted.
bool apply_transform_group(uint8_t group, const std::vector<TransformItem>& items, cs::StyleEntries& out,
                           cs::ComputedStyle& style, WarningSink& sink) {
  cs::TransformListEntry entry{group, {}};
  entry.steps.reserve(items.size());
  for (const TransformItem& item : items) {
    entry.steps.push_back(
        qel_core::style::TransformStep{item.value, static_cast<qel_core::style::StepKind>(item.kind),
                                       item.animated ? std::optional<uint32_t>(item.animated_value) : std::nullopt});
  }
  cs::StyleValue value{std::move(entry)};
  if (transform_item_count(style, group) + items.size() > kMaxTransformItems ||
      cs::apply_entry(style, value) != cs::ApplyResult::Applied) {
    warn_once(sink, fmt::format(kTooManyTransforms, kMaxTransformItems));
    return false;
  }
  out.push_back(std::move(value));
  return true;
}

// Moves the values set aside for an accepted group into the bound list; a
// refused group releases them.
void settle_set_aside(bool accepted, std::vector<handles::Value>& set_aside, std::vector<handles::Value>* bound) {
  if (accepted && bound != nullptr) {
    for (handles::Value& v : set_aside) bound->push_back(std::move(v));
  }
  set_aside.clear();
}

// The code of an animatable property: opacity 0, backgroundColor 1,
// borderColor 2, color 3, top 6, left 7.
std::optional<uint8_t> animated_property_code(std::string_view key) {
  if (key == "opacity") return 0;
  if (key == "backgroundColor") return 1;
  if (key == "borderColor") return 2;
  if (key == "color") return 3;
  if (key == "top") return 6;
  if (key == "left") return 7;
  return std::nullopt;
}

// The key's text; fails when the engine cannot convert it.
dom::JsResult<std::string> key_text(JSContext* ctx, JSAtom key) {
  handles::AtomText text(ctx, key);
  if (!text.ok()) return std::unexpected(dom::Pending{});
  return text.str();
}

}  // namespace

namespace {

// The cache key of entries whose values are all numbers, strings, null or
// undefined, written into `key`: each key's atom and its value, with a tag
// of the value's kind (a string's bytes with their length). False when
// another value appears. Reading these values runs no script. The atoms
// stand for the key names only while something holds them: the cache holds
// those of the keys it keeps (StyleObjectCache::insert).
//
// A string is taken as the engine converts it, before the repair of lone
// surrogates: strings that convert alike repair alike, so the decoding is
// the same for all strings of one key.
dom::JsResult<bool> plain_style_key(JSContext* ctx, const StyleEntries& entries, std::string& key) {
  key.clear();
  // Each entry's fixed part (atom, tag, number or string length) is
  // written with one append, a string's bytes with another.
  constexpr size_t kFixed = sizeof(JSAtom) + 1 + sizeof(double);
  char piece[kFixed];
  for (size_t i = 0; i < entries.size(); ++i) {
    JSValueConst value = entries.value(i);
    const JSAtom atom = entries.key(i);
    std::memcpy(piece, &atom, sizeof atom);
    char* const tag = piece + sizeof atom;
    char* const rest = tag + 1;
    if (JS_IsNumber(value)) {
      *tag = 'n';
      const double number = number_of(value);
      std::memcpy(rest, &number, sizeof number);
      key.append(piece, kFixed);
    } else if (JS_IsString(value)) {
      *tag = 's';
      size_t length = 0;
      const char* text = JS_ToCStringLen(ctx, &length, value);
      if (text == nullptr) return std::unexpected(dom::Pending{});
      const uint32_t size = static_cast<uint32_t>(length);
      std::memcpy(rest, &size, sizeof size);
      key.append(piece, sizeof atom + 1 + sizeof size);
      key.append(text, length);
      JS_FreeCString(ctx, text);
    } else if (JS_IsUndefined(value) || JS_IsNull(value)) {
      *tag = JS_IsUndefined(value) ? 'u' : 'z';
      key.append(piece, sizeof atom + 1);
    } else {
      return false;
    }
  }
  return true;
}

// The key of the style object being decoded: one buffer per thread, so a
// repeated object's look-up allocates nothing. It is filled and read before
// anything can run script; a decoding that goes on takes its own copy.
thread_local std::string style_key_buffer;

}  // namespace

dom::JsResult<DecodedStyle> apply_style_entries(JSContext* ctx, const StyleEntries& entries,
                                                qel_core::style::ComputedStyle& style, WarningSink& sink,
                                                uint32_t& budget, std::vector<handles::Value>* bound,
                                                bool* refused) {
  DecodedStyle decoded;
  cs::StyleEntries& out = decoded.declarations;
  // Most keys make one declaration.
  out.reserve(entries.size());
  std::vector<handles::Value> set_aside;
  std::vector<handles::Value>* aside = bound != nullptr ? &set_aside : nullptr;
  for (size_t i = 0; i < entries.size(); ++i) {
    JSValueConst value = entries.value(i);
    if (JS_IsUndefined(value)) continue;
    auto key_or = key_text(ctx, entries.key(i));
    if (!key_or) return std::unexpected(key_or.error());
    const std::string& key = *key_or;
    const bool is_array = JS_IsArray(value);

    if ((key == "boxShadow" || key == "textShadow") && is_array) {
      auto text = shadow_layers_text(ctx, key, value, budget, sink);
      if (!text) return std::unexpected(text.error());
      if (*text) apply_composed_text(key, **text, out, style, sink);
      continue;
    }
    if (key == "transform" && is_array) {
      auto items = decode_transform_list(ctx, value, budget, sink, aside);
      if (!items) return std::unexpected(items.error());
      settle_set_aside(apply_transform_group(3, *items, out, style, sink), set_aside, bound);
      continue;
    }
    if (key == "translate" || key == "rotate" || key == "scale") {
      const uint8_t group = key == "translate" ? 0 : key == "rotate" ? 1 : 2;
      if (is_array) {
        auto items = decode_individual_transform(ctx, key, value, budget, sink, aside);
        if (!items) return std::unexpected(items.error());
        const bool accepted = *items && apply_transform_group(group, **items, out, style, sink);
        settle_set_aside(accepted, set_aside, bound);
        continue;
      }
      if (auto id = animated_value_id(ctx, value)) {
        const uint8_t kind = group == 0 ? 0 : group == 1 ? 5 : 2;
        if (apply_transform_group(group, {TransformItem{group == 2 ? 1.0f : 0.0f, kind, 1, *id}}, out, style, sink) &&
            bound != nullptr) {
          bound->push_back(handles::Value::dup(ctx, value));
        }
        continue;
      }
    }
    if ((key == "fontVariant" || key == "transformOrigin") && is_array) {
      auto length = charge_array_length(ctx, value, budget);
      if (!length) return std::unexpected(length.error());
      std::string text;
      for (uint32_t n = 0; n < *length; ++n) {
        handles::Value item(ctx, JS_GetPropertyUint32(ctx, value, n));
        if (item.is_exception()) return std::unexpected(dom::Pending{});
        std::string piece;
        if (JS_IsNumber(item.get())) {
          piece = format_f64(number_of(item.get())) + "px";
        } else if (JS_IsString(item.get())) {
          handles::CString str(ctx, item.get());
          if (!str.ok()) return std::unexpected(dom::Pending{});
          piece = str.str();
        } else {
          continue;
        }
        if (!text.empty()) text += ' ';
        text += piece;
      }
      apply_composed_text(key, text, out, style, sink);
      continue;
    }
    if (auto id = animated_value_id(ctx, value)) {
      // Always accepted: the animated value drives the property natively.
      if (auto code = animated_property_code(key)) {
        decoded.animated.push_back(qel_core::messages::AnimatedStyleProperty{*code, *id});
        if (bound != nullptr) bound->push_back(handles::Value::dup(ctx, value));
      } else {
        warn_once(sink, fmt::format(kCannotBeAnimated, key));
      }
      continue;
    }

    cs::StyleInput input;
    std::string text;
    if (JS_IsNull(value)) {
      input = cs::StyleInput::null();
    } else if (JS_IsNumber(value)) {
      input = cs::StyleInput::num(static_cast<float>(number_of(value)));
    } else if (JS_IsString(value)) {
      handles::CString str(ctx, value);
      if (!str.ok()) return std::unexpected(dom::Pending{});
      text = str.str();
      input = cs::StyleInput::str(text);
    } else {
      warn_once(sink, fmt::format(kUnsupportedValueType, key));
      continue;
    }
    switch (cs::apply_object_property(out, style, key, input)) {
      case cs::StyleObjectOutcome::Unsupported:
        if (refused != nullptr) *refused = true;
        warn_once(sink, fmt::format(fmt::runtime(cs::kUnsupportedStyleProperty), key));
        break;
      case cs::StyleObjectOutcome::Invalid:
        if (refused != nullptr) *refused = true;
        warn_once(sink, fmt::format(fmt::runtime(cs::kInvalidStyleValue), key, cs::debug_form(input)));
        break;
      case cs::StyleObjectOutcome::Handled:
        break;
    }
  }
  return decoded;
}

void StyleObjectCache::keep_shapes(JSContext* ctx, JSValueConst object, std::span<const JSAtom> atoms) {
  if (atoms.empty() || atoms.size() > kMaxShapeKeys || !JS_IsObject(object)) return;
  std::string keys(reinterpret_cast<const char*>(atoms.data()), atoms.size() * sizeof(JSAtom));
  for (const ShapeSet& set : shapes_) {
    if (set.keys == keys) return;
  }
  // Out of memory is the only failure here; the shapes are then not kept.
  auto failed = [&](JSValue value) {
    if (!JS_IsException(value)) return false;
    JS_FreeValue(ctx, JS_GetException(ctx));
    return true;
  };
  JSValue empty = JS_NewObject(ctx);
  if (failed(empty)) return;
  // A plain object of the base prototype, as a literal makes: its class is
  // no proxy's, so reading its prototype runs no script.
  bool plain = JS_GetClassID(object) == JS_GetClassID(empty);
  if (plain) {
    JSValue proto = JS_GetPrototype(ctx, object);
    JSValue base = JS_GetPrototype(ctx, empty);
    plain = JS_IsObject(proto) && JS_VALUE_GET_PTR(proto) == JS_VALUE_GET_PTR(base);
    JS_FreeValue(ctx, proto);
    JS_FreeValue(ctx, base);
  }
  if (!plain) {
    JS_FreeValue(ctx, empty);
    return;
  }
  if (shapes_.size() >= kMaxShapeSets) release_shapes();
  ShapeSet set{std::move(keys), {}};
  set.holders.reserve(atoms.size() + 1);
  set.holders.emplace_back(ctx, empty);
  // The holder of the first n keys takes the shapes of the holders before
  // it on its way, so each shape is made once.
  for (size_t n = 1; n <= atoms.size(); ++n) {
    JSValue holder = JS_NewObject(ctx);
    if (failed(holder)) break;
    bool defined = true;
    for (size_t i = 0; defined && i < n; ++i) {
      defined = JS_DefinePropertyValue(ctx, holder, atoms[i], JS_UNDEFINED, JS_PROP_C_W_E) >= 0;
    }
    if (!defined) {
      JS_FreeValue(ctx, JS_GetException(ctx));
      JS_FreeValue(ctx, holder);
      break;
    }
    set.holders.emplace_back(ctx, holder);
  }
  shapes_.push_back(std::move(set));
}

dom::JsResult<DecodedStyle> decode_style_value(JSContext* ctx, JSValueConst value, WarningSink& sink) {
  uint32_t budget = kStyleItemBudget;
  StyleEntries entries(ctx);
  if (auto r = collect_style_entries(ctx, value, entries, 0, budget, &sink); !r) return std::unexpected(r.error());
  if (entries.size() == 0) return DecodedStyle{};
  cs::ComputedStyle style = cs::make_computed_style();
  return apply_style_entries(ctx, entries, style, sink, budget);
}

dom::JsResult<StyleProp> decode_style_prop(JSContext* ctx, JSValueConst value, WarningSink& sink) {
  uint32_t budget = kStyleItemBudget;
  StyleEntries entries(ctx);
  if (auto r = collect_style_entries(ctx, value, entries, 0, budget, &sink); !r) return std::unexpected(r.error());
  StyleProp prop;
  if (entries.size() == 0) return prop;
  prop.style = cs::make_computed_style();
  auto decoded = apply_style_entries(ctx, entries, *prop.style, sink, budget, &prop.bound);
  if (!decoded) return std::unexpected(decoded.error());
  prop.decoded = std::move(*decoded);
  return prop;
}

void StyleObjectCache::insert_identity(JSContext* ctx, std::span<const Piece> pieces, uint64_t hash,
                                       const Entry& entry) {
  if (identities_.empty()) identities_.resize(kIdentitySlots);
  const size_t first = hash & (kIdentitySlots - 2);
  Identity* slot = &identities_[first];
  Identity& other = identities_[first + 1];
  if (!slot->pieces.empty() && (other.pieces.empty() || slot->newer)) slot = &other;
  release_identity(JS_GetRuntime(ctx), *slot);
  slot->hash = hash;
  slot->pieces.assign(pieces.begin(), pieces.end());
  slot->entry = entry;
  for (const Piece& p : pieces) {
    JS_DupAtom(ctx, p.atom);
    if (p.tag == JS_TAG_STRING) {
      JS_DupValue(ctx, JS_MKPTR(JS_TAG_STRING, reinterpret_cast<void*>(static_cast<uintptr_t>(p.bits))));
    }
  }
  identities_[first].newer = slot == &identities_[first];
  identities_[first + 1].newer = slot != &identities_[first];
}

void StyleObjectCache::release_identity(JSRuntime* rt, Identity& slot) {
  for (const Piece& p : slot.pieces) {
    JS_FreeAtomRT(rt, p.atom);
    if (p.tag == JS_TAG_STRING) {
      JS_FreeValueRT(rt, JS_MKPTR(JS_TAG_STRING, reinterpret_cast<void*>(static_cast<uintptr_t>(p.bits))));
    }
  }
  slot.pieces.clear();
  slot.entry = Entry{};
  slot.hash = 0;
}

namespace {

// The identity piece of one entry, when its value is a number, a string
// that is not a rope, null or undefined (reading it runs no script).
bool identity_piece(JSAtom atom, JSValueConst value, StyleObjectCache::Piece& piece) {
  piece.atom = atom;
  const int32_t tag = JS_VALUE_GET_NORM_TAG(value);
  if (tag == JS_TAG_INT || tag == JS_TAG_FLOAT64) {
    const double number = number_of(value);
    piece.tag = JS_TAG_FLOAT64;
    std::memcpy(&piece.bits, &number, sizeof number);
  } else if (tag == JS_TAG_STRING) {
    piece.tag = JS_TAG_STRING;
    piece.bits = reinterpret_cast<uintptr_t>(JS_VALUE_GET_PTR(value));
  } else if (tag == JS_TAG_NULL || tag == JS_TAG_UNDEFINED) {
    piece.tag = tag;
    piece.bits = 0;
  } else {
    return false;
  }
  return true;
}

using Pieces = std::array<StyleObjectCache::Piece, StyleObjectCache::kMaxPieces>;

// The identity of entries whose values all have one, written into
// `pieces`; none past kMaxPieces entries or when another value appears
// (such objects may still have a text key).
std::optional<size_t> identity_pieces(const StyleEntries& entries, Pieces& pieces) {
  if (entries.size() > pieces.size()) return std::nullopt;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!identity_piece(entries.key(i), entries.value(i), pieces[i])) return std::nullopt;
  }
  return entries.size();
}

// The values of a plain object's own keys, read in key order before any
// entry list is made: an object found by its identity needs none. The
// identity is made and hashed as the values are read, in the one pass.
// The values read are released with it unless an entry list took them;
// only those that hold a reference (a style's numbers hold none) are
// visited.
class OwnValues {
  static_assert(StyleObjectCache::kMaxPieces <= 32, "one bit of `held_` a value");

 public:
  explicit OwnValues(JSContext* ctx) : ctx_(ctx) {}
  OwnValues(const OwnValues&) = delete;
  OwnValues& operator=(const OwnValues&) = delete;
  ~OwnValues() {
    for (uint32_t held = held_; held != 0; held &= held - 1) JS_FreeValue(ctx_, values_[std::countr_zero(held)]);
  }
  // Reads the values of `object`'s keys `keys` (at most kMaxPieces), and
  // the identity of each into `pieces`; whether every value has one, and
  // then the pieces' hash (StyleObjectCache::hash_pieces) in `hash`.
  // Fails with the exception pending when a read throws.
  dom::JsResult<bool> read(JSValueConst object, const handles::PropertyList& keys, Pieces& pieces, uint64_t& hash) {
    bool identified = true;
    uint64_t h = StyleObjectCache::hash_start(keys.len);
    for (uint32_t i = 0; i < keys.len; ++i) {
      JSValue v = JS_GetProperty(ctx_, object, keys.tab[i].atom);
      if (JS_IsException(v)) return std::unexpected(dom::Pending{});
      values_[i] = v;
      count_ = i + 1;
      if (JS_VALUE_HAS_REF_COUNT(v)) held_ |= uint32_t{1} << i;
      if (identified) {
        // The piece is hashed from the local it was made in: read back
        // from the array, its atom and tag (two stores) as one word would
        // wait for both stores to land.
        StyleObjectCache::Piece piece;
        identified = identity_piece(keys.tab[i].atom, v, piece);
        if (identified) {
          h = StyleObjectCache::hash_step(h, piece);
          pieces[i] = piece;
        }
      }
    }
    hash = h;
    return identified;
  }
  // Hands the keys and the values read to an empty entry list.
  void move_to(StyleEntries& entries, handles::PropertyList& keys) {
    entries.fill_from_read(keys, std::span<const JSValue>(values_.data(), count_));
    count_ = 0;
    held_ = 0;
  }

 private:
  JSContext* ctx_;
  std::array<JSValue, StyleObjectCache::kMaxPieces> values_;
  uint32_t count_ = 0;
  // Bit i: values_[i] holds a reference.
  uint32_t held_ = 0;
};

}  // namespace

namespace {

// The class of the engine's plain objects (`{}`), the same in every
// runtime; learned from one made in the first context that asks. A context
// that cannot make the object (out of memory) learns nothing and answers
// the invalid class, which no object has.
JSClassID plain_object_class(JSContext* ctx) {
  static std::atomic<JSClassID> learned{JS_INVALID_CLASS_ID};
  const JSClassID known = learned.load(std::memory_order_relaxed);
  if (known != JS_INVALID_CLASS_ID) return known;
  JSValue object = JS_NewObject(ctx);
  if (JS_IsException(object)) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return JS_INVALID_CLASS_ID;
  }
  const JSClassID id = JS_GetClassID(object);
  JS_FreeValue(ctx, object);
  learned.store(id, std::memory_order_relaxed);
  return id;
}

// What make_set_style does: a value decoded anew leaves its command in
// `made` (without its node, which the caller sets); a value that takes a
// kept decoding leaves `made` empty and points `kept` at that decoding,
// which stays as it is until the cache is next changed; a value without
// entries leaves both empty. The context's state is `known` when the
// caller has it, and found where it is first needed otherwise.
dom::JsResult<> make_set_style_in(JSContext* ctx, state::JsContextState* known, JSValueConst value, WarningSink& sink,
                                  std::vector<handles::Value>* bound,
                                  std::optional<qel_core::messages::SetStyle>& made,
                                  const StyleObjectCache::Entry*& kept_out) {
  const auto context_state = [&]() -> state::JsContextState& {
    return known != nullptr ? *known : dom::context_state_or_stop(ctx);
  };
  uint32_t budget = kStyleItemBudget;
  const auto take_kept = [&](const StyleObjectCache::Entry& kept) {
    kept_out = &kept;
    if (bound != nullptr) bound->clear();
  };
  Pieces pieces;
  std::optional<size_t> piece_count;
  uint64_t hash = 0;
  // The kept decoding of the first `count` pieces, which are the identity
  // of the whole value, of hash `pieces_hash`.
  const auto kept_by_identity = [&](size_t count, uint64_t pieces_hash) -> const StyleObjectCache::Entry* {
    piece_count = count;
    hash = pieces_hash;
    return context_state().style_objects.find_identity(std::span<const StyleObjectCache::Piece>(pieces.data(), count),
                                                       hash);
  };
  // Made only when the value is not found by its identity.
  std::optional<StyleEntries> collected;
  // A plain object (the common case) is neither a function nor an array:
  // its class answers both questions.
  const bool plain_object = JS_IsObject(value) && JS_GetClassID(value) == plain_object_class(ctx);
  if (!plain_object && JS_IsFunction(ctx, value)) warn_once(sink, kFunctionAsStyle);
  if (plain_object || (JS_IsObject(value) && !JS_IsArray(value))) {
    // One object, the common case: its keys and values are read as
    // collect_style_entries reads them, and looked up by their identity
    // before an entry list is made for them.
    handles::PropertyList keys{ctx};
    if (JS_GetOwnPropertyNames(ctx, &keys.tab, &keys.len, value, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) < 0) {
      return std::unexpected(dom::Pending{});
    }
    if (keys.len == 0) return {};
    if (keys.len > pieces.size()) {
      collected.emplace(ctx);
      if (auto r = collected->fill_from_own_keys(value, keys); !r) return std::unexpected(r.error());
    } else {
      OwnValues values(ctx);
      uint64_t read_hash = 0;
      auto identified = values.read(value, keys, pieces, read_hash);
      if (!identified) return std::unexpected(identified.error());
      if (*identified) {
        if (const StyleObjectCache::Entry* kept = kept_by_identity(keys.len, read_hash)) {
          take_kept(*kept);
          return {};
        }
      }
      collected.emplace(ctx);
      values.move_to(*collected, keys);
    }
  } else {
    collected.emplace(ctx);
    if (auto r = collect_style_entries(ctx, value, *collected, 0, budget, &sink); !r) return std::unexpected(r.error());
    if (collected->size() == 0) return {};
    if (const std::optional<size_t> count = identity_pieces(*collected, pieces)) {
      const uint64_t pieces_hash =
          StyleObjectCache::hash_pieces(std::span<const StyleObjectCache::Piece>(pieces.data(), *count));
      if (const StyleObjectCache::Entry* kept = kept_by_identity(*count, pieces_hash)) {
        take_kept(*kept);
        return {};
      }
    }
  }
  const StyleEntries& entries = *collected;
  StyleObjectCache& cache = context_state().style_objects;
  const std::span<const StyleObjectCache::Piece> identity(pieces.data(), piece_count.value_or(0));
  auto plain = plain_style_key(ctx, entries, style_key_buffer);
  if (!plain) return std::unexpected(plain.error());
  std::optional<std::string> key;
  if (*plain) {
    if (const StyleObjectCache::Entry* kept = cache.find(style_key_buffer)) {
      take_kept(*kept);
      if (piece_count) cache.insert_identity(ctx, identity, hash, *kept);
      return {};
    }
    key = style_key_buffer;
  }
  // The style is applied in its box: the record is large, and copied once.
  auto style = std::make_shared<cs::ComputedStyle>(cs::make_computed_style());
  std::vector<handles::Value> values;
  bool refused = false;
  auto decoded = apply_style_entries(ctx, entries, *style, sink, budget, &values, &refused);
  if (!decoded) return std::unexpected(decoded.error());
  qel_core::messages::SetStyle& command = made.emplace();
  command.declarations = std::move(decoded->declarations);
  command.animated = std::move(decoded->animated);
  command.precomputed = std::move(style);
  if (bound != nullptr) *bound = std::move(values);
  if (key && !refused && command.animated.empty()) {
    std::vector<JSAtom> atoms(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) atoms[i] = entries.key(i);
    StyleObjectCache::Entry kept{command.declarations, command.precomputed};
    if (piece_count) cache.insert_identity(ctx, identity, hash, kept);
    cache.insert(ctx, std::move(*key), atoms, std::move(kept));
    cache.keep_shapes(ctx, value, atoms);
  }
  return {};
}

dom::JsResult<qel_core::messages::SetStyle> make_set_style_in(JSContext* ctx, state::JsContextState* known,
                                                              dom::NodeId node, JSValueConst value, WarningSink& sink,
                                                              std::vector<handles::Value>* bound) {
  std::optional<qel_core::messages::SetStyle> made;
  const StyleObjectCache::Entry* kept = nullptr;
  if (auto r = make_set_style_in(ctx, known, value, sink, bound, made, kept); !r) return std::unexpected(r.error());
  qel_core::messages::SetStyle command = made ? std::move(*made) : qel_core::messages::SetStyle{};
  command.node = node;
  if (kept != nullptr) {
    command.declarations = kept->declarations;
    command.precomputed = kept->style;
  }
  return command;
}

// Queues the command of `value`: one that takes a kept decoding is made in
// the pending list from it, sharing its declarations and its style.
dom::JsResult<> queue_set_style_in(JSContext* ctx, state::JsContextState* known, dom::NodeId node, JSValueConst value,
                                   WarningSink& sink, std::vector<handles::Value>* bound) {
  // The command is made only for a value decoded anew: a kept decoding's
  // is made in the list from it.
  std::optional<qel_core::messages::SetStyle> made;
  const StyleObjectCache::Entry* kept = nullptr;
  if (auto r = make_set_style_in(ctx, known, value, sink, bound, made, kept); !r) return r;
  state::JsContextState& st = known != nullptr ? *known : dom::context_state_or_stop(ctx);
  if (kept != nullptr) {
    return dom::emplace_op<qel_core::messages::SetStyle>(ctx, st, node, kept->declarations,
                                                         qel_core::messages::AnimatedProperties{}, kept->style);
  }
  if (!made) return dom::emplace_op<qel_core::messages::SetStyle>(ctx, st, node);
  made->node = node;
  return dom::emplace_op<qel_core::messages::SetStyle>(ctx, st, std::move(*made));
}

}  // namespace

dom::JsResult<qel_core::messages::SetStyle> make_set_style(JSContext* ctx, dom::NodeId node, JSValueConst value,
                                                           WarningSink& sink, std::vector<handles::Value>* bound) {
  return make_set_style_in(ctx, nullptr, node, value, sink, bound);
}

dom::JsResult<qel_core::messages::SetStyle> make_set_style(JSContext* ctx, state::JsContextState& st,
                                                           dom::NodeId node, JSValueConst value, WarningSink& sink,
                                                           std::vector<handles::Value>* bound) {
  return make_set_style_in(ctx, &st, node, value, sink, bound);
}

dom::JsResult<> queue_set_style(JSContext* ctx, dom::NodeId node, JSValueConst value, WarningSink& sink,
                                std::vector<handles::Value>* bound) {
  return queue_set_style_in(ctx, nullptr, node, value, sink, bound);
}

dom::JsResult<> queue_set_style(JSContext* ctx, state::JsContextState& st, dom::NodeId node, JSValueConst value,
                                std::vector<handles::Value>* bound) {
  return queue_set_style_in(ctx, &st, node, value, st.warnings, bound);
}

}  // namespace qel_js::protocol
