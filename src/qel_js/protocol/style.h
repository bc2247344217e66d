// Style values whose script form has no single text: shadow layers.
//
// `boxShadow` and `textShadow` may be given as lists of layer objects
// ({x, y, blur, spread, color, inset}); they are written as the CSS text that
// the style property table reads ("inset 0px 2px 4px 0px red, ..."). A bad
// layer costs a warning and the whole key is skipped. A getter that throws
// while a layer is read becomes that warning too, and its exception is taken
// out of the engine and freed: left pending, it would surface in (or be lost
// by) whatever the script or the host runs next.
//
// Every array that a style decode reads is charged its length against one
// item budget (1,048,576 items per decode), before its items are read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "qel_core/style/computed_style.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/style/style_value.h"
#include "qel_js/context/handles.h"
#include "qel_js/dom/dom.h"
#include "qel_js/ui/image_sources.h"
#include "qel_js/protocol/warnings.h"
#include "quickjs.h"

namespace qel_js::protocol {

inline constexpr uint32_t kStyleItemBudget = 1'048'576;
inline constexpr const char* kArrayBudgetMessage =
    "qel: arrays of more than {} items in all cannot be read (one says it has {})";

// Reads the array's length and takes it from `budget`; past the budget it
// throws kArrayBudgetMessage as a RangeError. A negative length counts as 0.
dom::JsResult<uint32_t> charge_array_length(JSContext* ctx, JSValueConst array, uint32_t& budget);
// The same for the prop value decoders, which never fail: the length is
// taken from the slot's budget, and a read that throws or a length past the
// budget hands its exception to the slot (which keeps the first one) and
// counts as 0.
uint32_t array_length(JSContext* ctx, JSValueConst array, image_sources::ErrorSlot& slot);

// The shortest decimal text that reads back as the same f32, without an
// exponent and without a fractional part when whole ("0", "1.5", "-2").
std::string format_f32(float value);
// The same for a 64-bit number.
std::string format_f64(double value);

// The number an object's `__av` marker holds, or none (no object, no
// number, or a read that throws; its error is dropped).
std::optional<double> animated_marker(JSContext* ctx, JSValueConst value);
// The `__av` id of an animated value object, or none: a marker below 0 or
// NaN reads as 0, one past the u32 range as its largest value.
std::optional<uint32_t> animated_value_id(JSContext* ctx, JSValueConst value);

// Turns a `boxShadow` or `textShadow` list into its text ("none" for an
// empty list). A bad layer reports "style `{key}`: {layer error}" through
// `sink` and gives none. Pending only for the budget and the length read.
dom::JsResult<std::optional<std::string>> shadow_layers_text(JSContext* ctx, std::string_view key, JSValueConst list,
                                                             uint32_t& budget, WarningSink& sink);

// --- Style entries -------------------------------------------------------------

inline constexpr const char* kStylesTooDeep = "qel: styles nested too deeply";

// The merged key/value pairs of a style value: unique keys in the order each
// was first seen, each with the newest value. Keys are interned engine names
// and values script values, both held counted. Lookup scans up to 32 entries
// and uses a hash index beyond that.
class StyleEntries {
 public:
  // The list reuses one that an earlier decoding on this thread gave back.
  explicit StyleEntries(JSContext* ctx);
  StyleEntries(const StyleEntries&) = delete;
  StyleEntries& operator=(const StyleEntries&) = delete;
  ~StyleEntries();

  // Takes over `value`; the key is duplicated.
  void put(JSAtom key, JSValue value) { put_owned(JS_DupAtom(ctx_, key), value); }
  // Takes over `value` and the reference on `key`.
  void put_owned(JSAtom key, JSValue value);
  // Fills an empty list with the values of `object`'s keys `keys` (its
  // own, so distinct: no look-up), taking over the list's references on
  // the keys. Fails with the exception pending when a read throws; the
  // values read before it stay.
  dom::JsResult<> fill_from_own_keys(JSValueConst object, handles::PropertyList& keys);
  // Fills an empty list with an object's own keys `keys` and their values
  // `values`, already read in key order, taking over the list's references
  // on the keys and the references `values` hold.
  void fill_from_read(handles::PropertyList& keys, std::span<const JSValue> values);
  size_t size() const { return entries_.size(); }
  JSAtom key(size_t i) const { return entries_[i].first; }
  JSValueConst value(size_t i) const { return entries_[i].second; }

 private:
  // Lists up to this long are searched by a scan; longer ones by their index.
  static constexpr size_t kScanLimit = 32;
  // Indexes the entry just appended once the list is past the scan limit.
  void index_last();
  // Makes the index of every entry.
  void index_all();

  JSContext* ctx_;
  std::vector<std::pair<JSAtom, JSValue>> entries_;
  // Made once the list passes the scan limit.
  std::unique_ptr<std::unordered_map<JSAtom, size_t>> index_;
};

inline constexpr const char* kFunctionAsStyle =
    "a function given as a style is not called: give the style object it returns";

// Adds the pairs of a style value: arrays (nested up to 64 deep, charged
// against `budget`) item by item, objects (functions included) by their own
// enumerable string keys, anything else nothing. A function (which draws
// nothing of what it would return) is told to `sink` once.
dom::JsResult<> collect_style_entries(JSContext* ctx, JSValueConst value, StyleEntries& entries, uint32_t depth,
                                      uint32_t& budget, WarningSink* sink = nullptr);

// --- Transform lists -------------------------------------------------------------

inline constexpr const char* kUnsupportedTransform = "unsupported transform `{}`";
inline constexpr const char* kInvalidTransform = "invalid transform `{}`";
inline constexpr const char* kTakesOneValue = "style `{}` takes one value, or `[x, y]`";
inline constexpr const char* kInvalidValueInStyle = "invalid value in style `{}`";

// One item of a transform group. Angles in degrees, lengths in pixels,
// scales as factors, percentages as fractions. An animated item's value is
// its starting value (1 for the scales, else 0).
struct TransformItem {
  float value = 0;
  uint8_t kind = 0;  // 0 translateX ... 10 perspective, 11/12 percentage translations
  uint32_t animated = 0;
  uint32_t animated_value = 0;
  friend bool operator==(const TransformItem&, const TransformItem&) = default;
};

// The kind a `transform` list names ("translateX" 0 ... "perspective" 10).
std::optional<uint8_t> transform_kind_from_name(std::string_view name);

// The items of a `transform` list: one object may give several items, in
// property order; unknown names and unreadable values are skipped with a
// warning. An item that is not an object ends the decode with a TypeError.
// The animated values of animated items are added to `set_aside` when given.
dom::JsResult<std::vector<TransformItem>> decode_transform_list(JSContext* ctx, JSValueConst list, uint32_t& budget,
                                                                WarningSink& sink,
                                                                std::vector<handles::Value>* set_aside = nullptr);

// `translate` or `scale` given as `[x]` or `[x, y]` (and `rotate`, which is
// refused). None when the entry is skipped with a warning.
dom::JsResult<std::optional<std::vector<TransformItem>>> decode_individual_transform(JSContext* ctx,
                                                                                     std::string_view key,
                                                                                     JSValueConst list,
                                                                                     uint32_t& budget,
                                                                                     WarningSink& sink,
                                                                                     std::vector<handles::Value>* set_aside = nullptr);

// --- Style declarations ---------------------------------------------------------

inline constexpr const char* kStyleKeyError = "style `{}`: {}";
inline constexpr const char* kUnsupportedValueType = "style `{}`: unsupported value type";
inline constexpr const char* kCannotBeAnimated = "style `{}` cannot be animated natively";
inline constexpr const char* kTooManyTransforms = "too many transforms (at most {})";
inline constexpr uint32_t kMaxTransformItems = 16;

// What a style value decodes to: the declarations in entry order and the
// properties that animated values drive (opacity 0, backgroundColor 1,
// borderColor 2, color 3, top 6, left 7), which have no declaration form in
// the core's entry list.
using DecodedStyle = qel_core::messages::StyleDeclarations;

// Turns each collected entry, in order, into declarations: applied to
// `style` (a computed style in its default state, lent mutably) and
// appended to the result. Most keys go to the camelCase property table as
// the number, text or null input that style::parse_declaration reads;
// shadow layer lists, transform lists, `translate`/`rotate`/`scale` lists or
// animated values, list-valued `fontVariant`/`transformOrigin` and animated
// values of the six animatable properties are handled here. An undefined
// value is skipped silently; a refused key or value is reported through
// `sink` and skipped. When `bound` is given it receives every animated
// value that an accepted declaration refers to. Fails only with a pending
// exception (a throwing read, a budget or conversion error). When
// `refused` is given it is set once a number, string or null value was
// refused.
dom::JsResult<DecodedStyle> apply_style_entries(JSContext* ctx, const StyleEntries& entries,
                                                qel_core::style::ComputedStyle& style, WarningSink& sink,
                                                uint32_t& budget, std::vector<handles::Value>* bound = nullptr,
                                                bool* refused = nullptr);

// Collects a style value (objects, nested arrays) and turns it into its
// declarations against a fresh default style, which is then discarded: the
// decoder of the style-valued props and of the value host.
dom::JsResult<DecodedStyle> decode_style_value(JSContext* ctx, JSValueConst value, WarningSink& sink);

// The `style` prop: the declarations, the style record they gave (none when
// the value had no entries) and the script values they bind.
struct StyleProp {
  DecodedStyle decoded;
  std::optional<qel_core::style::ComputedStyle> style;
  std::vector<handles::Value> bound;
};
dom::JsResult<StyleProp> decode_style_prop(JSContext* ctx, JSValueConst value, WarningSink& sink);

// The SetStyle command of `value` as the `style` prop of `node`: the
// declarations, the animated properties and the precomputed style (none
// for a value without entries). `bound` as for queue_set_style. A plain
// object (numbers, strings and null only) decoded before without a
// refusal takes the context's kept decoding (StyleObjectCache).
dom::JsResult<qel_core::messages::SetStyle> make_set_style(JSContext* ctx, dom::NodeId node, JSValueConst value,
                                                           WarningSink& sink,
                                                           std::vector<handles::Value>* bound = nullptr);
// The same with the context's state found by the caller.
dom::JsResult<qel_core::messages::SetStyle> make_set_style(JSContext* ctx, state::JsContextState& st,
                                                           dom::NodeId node, JSValueConst value, WarningSink& sink,
                                                           std::vector<handles::Value>* bound = nullptr);

// Decodes `value` as the `style` prop of `node` and queues the SetStyle
// command that carries its declarations and its boxed style record. When
// `bound` is given it receives the bound script values (for the node to
// keep). On failure nothing is queued.
dom::JsResult<> queue_set_style(JSContext* ctx, dom::NodeId node, JSValueConst value, WarningSink& sink,
                                std::vector<handles::Value>* bound = nullptr);
// The same with the context's state found by the caller; the warnings go
// to the context's sink.
dom::JsResult<> queue_set_style(JSContext* ctx, state::JsContextState& st, dom::NodeId node, JSValueConst value,
                                std::vector<handles::Value>* bound = nullptr);

}  // namespace qel_js::protocol
