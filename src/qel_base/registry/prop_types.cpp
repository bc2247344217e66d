/*
 * Turns script and JSON values into boxed, typed prop values and binds each value type to the
 * operations a table row calls on it. A decoder first asks the host for the value's kind, then
 * builds the typed value through the shared decode helpers and boxes it under the same type whose
 * id its PropType carries. That match is the contract between the two halves, because the slot
 * operations are instantiated for that type as well. Failures travel back as text in the
 * unexpected side of the result. No state is kept between calls: everything a decoder needs comes
 * with its Input.
 */
#include "qel_base/registry/prop_types.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <utility>

#include "qel_base/scrollbar/theme.h"
#include "qel_core/animation/presets.h"
#include "qel_core/decode/component_props.h"
#include "qel_core/decode/decoders.h"
#include "qel_core/messages/density_variants.h"

namespace qel_base::registry {
namespace {

namespace decode = qel_core::decode;
namespace m = messages;
namespace r = reactive;
using decode::DecodeResult;
using decode::Input;
using decode::ValueKind;

using Boxed = DecodeResult<r::ValueRef>;

// Callers spell T out because it decides the identity the box carries, not just its contents. An
// item style holds nothing but a style, yet box<m::ItemStyle> and box<m::StyleProp> give boxes of
// different types.
template <class T>
Boxed box(T value) {
  return r::make_value<T>(std::move(value));
}

// Carries a decoder's error through, else boxes its value.
template <class T, class V>
Boxed box_result(DecodeResult<V> decoded) {
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  // The explicit T(...) lets V be a simpler type than T: a uint32_t 3 decoded for m::OptionalCount
  // is boxed as an optional that holds 3, not as a bare number.
  return box<T>(T(std::move(*decoded)));
}

// Looks at the kind alone, so 0, false and an empty text count as present and go on to the real
// decoder.
bool is_absent(Input in) {
  const ValueKind kind = in.host.kind(in.value);
  return kind == ValueKind::Undefined || kind == ValueKind::Null;
}

// Undefined and null give `none`, anything else `read`'s value.
template <class T, class Read>
Boxed or_none(Input in, T none, Read read) {
  // The test has to come before `read`, since the strict decoders called there refuse null. `none`
  // is boxed as T too, so both outcomes carry the same type id.
  if (is_absent(in)) return box<T>(std::move(none));
  return read(in);
}

// The position of the matched text becomes the enumerator's value by a plain cast, so the order of
// `choices` must follow the numbering of T. With the sides top, bottom, left, right, the text
// "right" is index 3 and becomes the Placement of value 3. Null is refused here unless the caller
// wraps the call in or_none.
template <class T, size_t N>
Boxed choice(Input in, const std::array<std::string_view, N>& choices) {
  DecodeResult<size_t> index = decode::enumeration(in, choices);
  if (!index) return std::unexpected(std::move(index.error()));
  return box<T>(static_cast<T>(*index));
}

// Order matters twice in these two tables: it fixes the enumerator a text turns into ("app" gives
// value 1), and it is the order in which a refusal lists the accepted texts.
constexpr std::array<std::string_view, 2> kOpenWith = {"system", "app"};
constexpr std::array<std::string_view, 2> kScales = {"linear", "logarithmic"};

// The characters are moved into one shared, immutable string, so passing the text on can share it
// instead of copying it.
m::ItemText shared_text(std::string text) {
  return m::ItemText(std::make_shared<const std::string>(std::move(text)));
}

DecodeResult<m::StyleProp> style_of(Input in) {
  m::StyleProp prop;
  if (is_absent(in)) return prop;
  qel_core::element::HostResult<qel_core::style::StyleEntries> entries = in.host.style(in.value);
  if (!entries) return std::unexpected(std::move(entries.error()));
  // An empty set of entries leaves `prop` as it was built, so a style without entries equals the
  // one null gives, and nothing is allocated for it.
  if (!entries->empty()) prop.entries = std::make_shared<const qel_core::style::StyleEntries>(std::move(*entries));
  return prop;
}

m::Detent detent_of(const decode::SheetDetent& d) { return {static_cast<uint32_t>(d.tag), d.value}; }

// The array's length, none for a value that is not an array.
DecodeResult<std::optional<uint64_t>> array_length(Input in) {
  // The result has two layers: the outer error means the host failed to read the array, the inner
  // none means the value is something else. Callers need both, because a slider value may go on as
  // a number while a detent list has to refuse.
  if (in.host.kind(in.value) != ValueKind::Array) return std::optional<uint64_t>();
  return in.host.array_length(in.value);
}

// `read` on each of the array's first `count` items in order; an item's
// error comes back behind its index.
template <class Read>
DecodeResult<void> each_item(Input in, uint64_t count, Read read) {
  for (uint32_t i = 0; i < count; ++i) {
    // A failure to fetch the item is passed on as it is; the index goes in front of errors from
    // `read` alone.
    auto item = in.host.element(in.value, i);
    if (!item) return std::unexpected(std::move(item.error()));
    // `owned` ends with each turn of the loop, so `read` has to take what it needs out of the
    // Input (a number, a detent, a density bit) and not keep the Input itself.
    decode::OwnedValue owned(in.host, *item);
    DecodeResult<void> done = read(i, owned.input());
    // The first error ends the walk, but what `read` stored for earlier items stays stored.
    // Callers that fill a local therefore drop it when this returns an error. For `[1, "x"]` read
    // as a slider range the text starts with "[1]: expected a number".
    if (!done) return std::unexpected(decode::index_prefix(i, done.error()));
  }
  return {};
}

// A number, or an array of exactly two numbers (a range).
DecodeResult<m::SliderValue> slider_value(Input in) {
  constexpr std::string_view kWhat = "a number or `[start, end]`";
  DecodeResult<std::optional<uint64_t>> length = array_length(in);
  if (!length) return std::unexpected(std::move(length.error()));
  if (*length) {
    // `*length` says that the value is an array, `**length` is its size. A wrong size is reported
    // against the whole form, whereas a bad end inside a pair is reported by its index.
    if (**length != 2u) return std::unexpected(decode::expected_error(kWhat, in));
    double ends[2] = {0, 0};
    DecodeResult<void> read = each_item(in, 2, [&](uint32_t i, Input item) -> DecodeResult<void> {
      DecodeResult<double> end = decode::expect_number(item);
      if (!end) return std::unexpected(std::move(end.error()));
      ends[i] = *end;
      return {};
    });
    if (!read) return std::unexpected(std::move(read.error()));
    // The flag marks a range, and the ends stay in the order given: `[1, 2]` becomes {true, 1, 2}.
    return m::SliderValue{true, ends[0], ends[1]};
  }
  DecodeResult<double> single = decode::expect_number(in);
  // The number decoder's own error is replaced, because it would name a number alone while an
  // array of two is accepted as well.
  if (!single) return std::unexpected(decode::expected_error(kWhat, in));
  // The unused end is set to 0 so that two single values of the same number have the same members
  // and compare equal: 4 is {false, 4, 0}.
  return m::SliderValue{false, *single, 0};
}

// The animation decoder reads a spring through a reader of the value: its
// JSON form and the host's description of it.
class InputReader final : public qel_core::animation::PropValueReader {
 public:
  // Made as a temporary for one spring_from_json call. It asks the host on each call and caches
  // nothing.
  explicit InputReader(Input in) : in_(in) {}
  std::expected<qel_util::JsonValue, std::string> json_value() const override { return in_.host.to_json(in_.value); }
  std::string describe() const override { return in_.host.describe(in_.value); }

 private:
  Input in_;
};

// `{ stiffness, damping, mass, velocity?, frameRate? }`: each key optional
// (170, 26 and 1 for the first three), a key that is no number keeping its
// default.
DecodeResult<m::Spring> spring(Input in) {
  std::expected<qel_core::animation::SpringConfig, std::string> read =
      qel_core::animation::spring_from_json(InputReader(in));
  if (!read) return std::unexpected(std::move(read.error()));
  // The members are filled by position, with the two optional ones first. The last three are plain
  // numbers, so exchanging them would still compile. Stiffness 1, damping 2, mass 3 and velocity 4
  // give {4, none, 1, 2, 3}.
  return m::Spring{read->velocity, read->frame_rate, read->stiffness, read->damping, read->mass};
}

// Absent gives the default callback, whose form is None. For a function just the script form and
// the prop's name are recorded; the function itself is not put into the value. JSON has no
// functions, so a caller with JSON in hand gets the same value from script_render_value.
template <class Callback>
Boxed render_callback(Input in, std::string_view prop) {
  if (is_absent(in)) return box<Callback>({});
  if (in.host.kind(in.value) != ValueKind::Function) return std::unexpected(decode::expected_error("a function", in));
  // The element is named when the component places the callback's content.
  Callback callback;
  callback.form = Callback::Form::Script;
  callback.prop = prop;
  return box<Callback>(std::move(callback));
}

Boxed decode_bool(Input in) { return box_result<bool>(decode::expect_bool(in)); }
Boxed decode_count(Input in) { return box_result<uint32_t>(decode::expect_u32(in)); }
// A count of 0 is still a given count; the none form comes from undefined and null alone.
Boxed decode_optional_count(Input in) {
  return or_none<m::OptionalCount>(in, std::nullopt,
                                   [](Input v) { return box_result<m::OptionalCount>(decode::expect_u32(v)); });
}
Boxed decode_f32(Input in) { return box_result<float>(decode::expect_f32(in)); }
Boxed decode_number(Input in) { return box_result<double>(decode::expect_number(in)); }
// A progress value is a float under a type of its own, so its box is never taken for that of a
// plain kF32Type prop.
Boxed decode_progress(Input in) {
  DecodeResult<float> value = decode::expect_f32(in);
  if (!value) return std::unexpected(std::move(value.error()));
  return box<m::ProgressValue>({*value});
}
Boxed decode_text(Input in) {
  // The lambda names its return type because it returns both an unexpected and a Boxed, from which
  // no common type can be deduced. The one-line lambdas passed to or_none have a single return and
  // do without.
  return or_none<m::PropText>(in, std::nullopt, [](Input v) -> Boxed {
    DecodeResult<std::string> text = decode::expect_string(v);
    if (!text) return std::unexpected(std::move(text.error()));
    return box<m::PropText>(shared_text(std::move(*text)));
  });
}
// Unlike decode_text this refuses null, because a plain text has no none form to fall back on.
Boxed decode_plain_text(Input in) {
  DecodeResult<std::string> text = decode::expect_string(in);
  if (!text) return std::unexpected(std::move(text.error()));
  return box<m::PlainText>(shared_text(std::move(*text)));
}
Boxed decode_text_list(Input in) {
  DecodeResult<std::vector<std::string>> texts = decode::string_list(in);
  if (!texts) return std::unexpected(std::move(texts.error()));
  m::PlainTextList list;
  // Each string is moved out of `texts`, which is not used again; the order of the list is kept.
  for (std::string& text : *texts) list.push_back(shared_text(std::move(text)));
  return box<m::PlainTextList>(std::move(list));
}
Boxed decode_style(Input in) { return box_result<m::StyleProp>(style_of(in)); }
Boxed decode_item_style(Input in) {
  DecodeResult<m::StyleProp> style = style_of(in);
  if (!style) return std::unexpected(std::move(style.error()));
  return box<m::ItemStyle>({std::move(*style)});
}
Boxed decode_hit_slop(Input in) {
  DecodeResult<decode::Insets> insets = decode::insets(in);
  if (!insets) return std::unexpected(std::move(insets.error()));
  // The sides go in by position as top, right, bottom, left. They are all numbers, so a changed
  // order would go unnoticed by the compiler. A single number such as 6 arrives here as 6 on all
  // four sides.
  return box<m::HitSlop>({insets->top, insets->right, insets->bottom, insets->left});
}
Boxed decode_node_ref(Input in) {
  return or_none<m::PropNodeRef>(in, {}, [](Input v) -> Boxed {
    DecodeResult<uint32_t> id = decode::node_ref(v);
    if (!id) return std::unexpected(std::move(id.error()));
    // A decoded reference is known by its id; the second member stays null.
    return box<m::PropNodeRef>({*id, nullptr});
  });
}
// Three states are needed so that an explicit false differs from a prop that was not given: false
// gives False, null gives None.
Boxed decode_optional_bool(Input in) {
  return or_none<m::OptionalBool>(in, m::OptionalBool::None, [](Input v) -> Boxed {
    DecodeResult<bool> value = decode::expect_bool(v);
    if (!value) return std::unexpected(std::move(value.error()));
    return box<m::OptionalBool>(*value ? m::OptionalBool::True : m::OptionalBool::False);
  });
}
// Null and `{}` differ: null gives no spring at all, while `{}` gives a spring with the defaults
// 170, 26 and 1.
Boxed decode_spring(Input in) {
  return or_none<m::SpringConfig>(in, std::nullopt, [](Input v) { return box_result<m::SpringConfig>(spring(v)); });
}
Boxed decode_role(Input in) {
  return or_none<m::AccessibilityRole>(in, {}, [](Input v) -> Boxed {
    DecodeResult<uint8_t> code = decode::accessibility_role(v);
    if (!code) return std::unexpected(std::move(code.error()));
    return box<m::AccessibilityRole>({*code});
  });
}
Boxed decode_slider_value(Input in) { return box_result<m::SliderValue>(slider_value(in)); }
Boxed decode_optional_slider_value(Input in) {
  return or_none<m::OptionalSliderValue>(in, std::nullopt,
                                         [](Input v) { return box_result<m::OptionalSliderValue>(slider_value(v)); });
}
Boxed decode_axis(Input in) { return choice<m::Axis>(in, decode::kOrientations); }
// Shares its texts with decode_axis, so Axis and OptionalAxis must number their directions alike,
// and None must lie outside those indexes.
Boxed decode_optional_axis(Input in) {
  return or_none<m::OptionalAxis>(in, m::OptionalAxis::None,
                                  [](Input v) { return choice<m::OptionalAxis>(v, decode::kOrientations); });
}
Boxed decode_placement(Input in) { return choice<m::Placement>(in, decode::kPlacementSides); }
Boxed decode_align(Input in) { return choice<m::Align>(in, decode::kAlignments); }
Boxed decode_open_with(Input in) { return choice<m::OpenWith>(in, kOpenWith); }
Boxed decode_scale(Input in) { return choice<m::SliderScale>(in, kScales); }
Boxed decode_mode(Input in) { return box_result<m::ScrollbarMode>(scrollbar::decode_mode(in)); }
Boxed decode_motion(Input in) { return box_result<m::ScrollbarMotion>(scrollbar::decode_motion(in)); }
Boxed decode_scroll_target(Input in) {
  return or_none<m::ScrollTarget>(in, {}, [](Input v) -> Boxed {
    const std::optional<uint32_t> id = v.host.node_id(v.value);
    // node_id answers with an optional and brings no error text, so the refusal is worded here;
    // `{}` for example gives "expected a node".
    if (!id) return std::unexpected(decode::expected_error("a node", v));
    return box<m::ScrollTarget>({m::ScrollTarget::Form::Node, *id, 0});
  });
}
Boxed decode_detent_list(Input in) {
  DecodeResult<std::optional<uint64_t>> length = array_length(in);
  if (!length) return std::unexpected(std::move(length.error()));
  // A lone detent such as "large" is refused, as is null: this type has no none form. An empty
  // array is accepted and gives an empty list.
  if (!*length) return std::unexpected(decode::expected_error("an array", in));
  m::DetentList list;
  DecodeResult<void> read = each_item(in, **length, [&](uint32_t, Input item) -> DecodeResult<void> {
    DecodeResult<decode::SheetDetent> detent = decode::sheet_detent(item);
    if (!detent) return std::unexpected(std::move(detent.error()));
    list.push_back(detent_of(*detent));
    return {};
  });
  if (!read) return std::unexpected(std::move(read.error()));
  return box<m::DetentList>(std::move(list));
}
Boxed decode_optional_detent(Input in) {
  return or_none<m::OptionalDetent>(in, std::nullopt, [](Input v) -> Boxed {
    DecodeResult<decode::SheetDetent> detent = decode::sheet_detent(v);
    if (!detent) return std::unexpected(std::move(detent.error()));
    return box<m::OptionalDetent>(detent_of(*detent));
  });
}
// A URL text, or the object the bundler makes for an imported image: its
// `url` and, when it declares one, its natural `size`.
DecodeResult<m::AvatarImage> avatar_image(Input in) {
  constexpr std::string_view kWhat = "a URL or an imported image";
  m::AvatarImage image;
  const ValueKind kind = in.host.kind(in.value);
  if (kind == ValueKind::String) {
    // A bare URL text returns early, with the size and the density bits left at their defaults.
    image.source = shared_text(in.host.as_string(in.value).value_or(std::string()));
    return image;
  }
  if (kind != ValueKind::Object) return std::unexpected(decode::expected_error(kWhat, in));
  DecodeResult<std::optional<std::string>> url = decode::field_string(in, "url");
  if (!url) return std::unexpected(std::move(url.error()));
  // field_string reports a missing `url` as none rather than as an error, so the refusal is made
  // here and names both accepted forms.
  if (!*url) return std::unexpected(decode::expected_error(kWhat, in));
  image.source = shared_text(std::move(**url));
  DecodeResult<Input> size = decode::field_source(in, "size");
  if (!size) return std::unexpected(std::move(size.error()));
  decode::OwnedValue owned(size->host, size->value);
  // The size is optional, but one that is present has to decode; its error then comes back behind
  // the field's name.
  if (!is_absent(owned.input())) {
    DecodeResult<decode::Size> natural = decode::size(owned.input());
    if (!natural) return std::unexpected(decode::field_prefix("size", natural.error()));
    image.size = std::pair{static_cast<float>(natural->width), static_cast<float>(natural->height)};
  }
  DecodeResult<Input> scales = decode::field_source(in, "scales");
  if (!scales) return std::unexpected(std::move(scales.error()));
  decode::OwnedValue owned_scales(scales->host, scales->value);
  DecodeResult<std::optional<uint64_t>> count = array_length(owned_scales.input());
  if (!count) return std::unexpected(std::move(count.error()));
  // `scales` that is no array is passed over without an error: `"scales": 2` leaves `option` at 0.
  if (*count) {
    // The densities an imported image comes in: other numbers, and
    // entries past the eighth, are not read.
    constexpr std::array<std::pair<float, uint8_t>, 5> kDensities = {
        {{1.0f, m::variant::k1x}, {1.5f, m::variant::k1_5x}, {2.0f, m::variant::k2x}, {3.0f, m::variant::k3x},
         {4.0f, m::variant::k4x}}};
    constexpr uint64_t kMaxScales = 8;
    DecodeResult<void> read =
        each_item(owned_scales.input(), std::min(**count, kMaxScales), [&](uint32_t, Input item) -> DecodeResult<void> {
          // An entry that is no number is skipped and the walk goes on: `[1.5, "4", null, 4]` sets
          // the bits for 1.5 and 4.
          if (item.host.kind(item.value) != ValueKind::Number) return {};
          DecodeResult<double> n = decode::expect_number(item);
          if (!n) return {};
          // The listed densities are exact in binary floating point, so testing floats for
          // equality is reliable here. Bits are or-ed together, so order and repeats make no
          // difference; 2.5 matches no row and sets nothing.
          for (const auto& [density, bit] : kDensities)
            if (static_cast<float>(*n) == density) image.option |= bit;
          return {};
        });
    // The callback above returns success on each path, so an error here comes from fetching an
    // entry.
    if (!read) return std::unexpected(std::move(read.error()));
  }
  return image;
}

Boxed decode_avatar_source(Input in) {
  return or_none<m::AvatarSource>(in, std::nullopt,
                                  [](Input v) { return box_result<m::AvatarSource>(avatar_image(v)); });
}
// The prop name is fixed per callback type in this and the next decoder, whereas
// script_render_value takes it from its caller.
Boxed decode_render_item(Input in) { return render_callback<m::RenderItemCallback>(in, "renderItem"); }
Boxed decode_render_thumb(Input in) { return render_callback<m::RenderThumbCallback>(in, "renderThumb"); }

template <class T>
m::UpdateResult update(m::PropSlot& slot, r::ValueRef value, std::string_view name,
                       const std::function<r::ValueRef()>& make_default) {
  return m::update_from_props<T>(slot, std::move(value), name, [&] {
    // `made` keeps the default's box alive while the T is copied out of it; the lambda returns by
    // value. The row's default maker must box exactly T, since the result of value_as is
    // dereferenced at once.
    const r::ValueRef made = make_default();
    return *r::value_as<T>(made);
  });
}

// T selects the type id and the slot operations, but nothing ties `decoder` to T at compile time:
// a decoder that boxes another type would still build. When adding a type, check that its decoder
// boxes the same T.
template <class T>
constexpr PropType prop_type(qel_core::components::library::PropDecoder decoder) {
  return PropType{r::type_id<T>(), decoder, m::value_eq<T>, update<T>, m::set_from_prop<T>, m::to_signal<T>};
}

}  // namespace

// These constants have external linkage because the header declares them extern; a const defined
// without that would be local to this unit. Their addresses matter too, as script_render_value
// tells types apart by them.
const PropType kBoolType = prop_type<bool>(decode_bool);
const PropType kCountType = prop_type<uint32_t>(decode_count);
const PropType kOptionalCountType = prop_type<m::OptionalCount>(decode_optional_count);
const PropType kF32Type = prop_type<float>(decode_f32);
const PropType kNumberType = prop_type<double>(decode_number);
const PropType kProgressValueType = prop_type<m::ProgressValue>(decode_progress);
const PropType kTextType = prop_type<m::PropText>(decode_text);
const PropType kPlainTextType = prop_type<m::PlainText>(decode_plain_text);
const PropType kTextListType = prop_type<m::PlainTextList>(decode_text_list);
const PropType kStyleType = prop_type<m::StyleProp>(decode_style);
const PropType kItemStyleType = prop_type<m::ItemStyle>(decode_item_style);
// This type and the next have a null decoder, so code that decodes by row must test the pointer
// before calling it.
const PropType kChildrenType = prop_type<m::ChildrenMarker>(nullptr);
const PropType kElementType = prop_type<ElementProp>(nullptr);
const PropType kHitSlopType = prop_type<m::HitSlop>(decode_hit_slop);
const PropType kNodeRefType = prop_type<m::PropNodeRef>(decode_node_ref);
const PropType kOptionalBoolType = prop_type<m::OptionalBool>(decode_optional_bool);
const PropType kSpringType = prop_type<m::SpringConfig>(decode_spring);
const PropType kRoleType = prop_type<m::AccessibilityRole>(decode_role);
const PropType kSliderValueType = prop_type<m::SliderValue>(decode_slider_value);
const PropType kOptionalSliderValueType = prop_type<m::OptionalSliderValue>(decode_optional_slider_value);
const PropType kAxisType = prop_type<m::Axis>(decode_axis);
const PropType kOptionalAxisType = prop_type<m::OptionalAxis>(decode_optional_axis);
const PropType kPlacementType = prop_type<m::Placement>(decode_placement);
const PropType kAlignType = prop_type<m::Align>(decode_align);
const PropType kOpenWithType = prop_type<m::OpenWith>(decode_open_with);
const PropType kScaleType = prop_type<m::SliderScale>(decode_scale);
const PropType kModeType = prop_type<m::ScrollbarMode>(decode_mode);
const PropType kMotionType = prop_type<m::ScrollbarMotion>(decode_motion);
const PropType kScrollTargetType = prop_type<m::ScrollTarget>(decode_scroll_target);
const PropType kDetentListType = prop_type<m::DetentList>(decode_detent_list);
const PropType kOptionalDetentType = prop_type<m::OptionalDetent>(decode_optional_detent);
const PropType kAvatarSourceType = prop_type<m::AvatarSource>(decode_avatar_source);
const PropType kRenderItemType = prop_type<m::RenderItemCallback>(decode_render_item);
const PropType kRenderThumbType = prop_type<m::RenderThumbCallback>(decode_render_thumb);

namespace {
// Builds the same value as the function branch of render_callback, so the two must change
// together. It cannot fail, hence a bare ValueRef and no result.
template <class Callback>
r::ValueRef script_callback(std::string_view prop) {
  Callback callback;
  callback.form = Callback::Form::Script;
  callback.prop = prop;
  return r::make_value<Callback>(std::move(callback));
}
}  // namespace

// The type is recognised by address, not by type id, so a copy of kRenderItemType would give none.
// A further render prop type needs its own branch here.
std::optional<r::ValueRef> script_render_value(const PropType& type, std::string_view prop) {
  if (&type == &kRenderItemType) return script_callback<m::RenderItemCallback>(prop);
  if (&type == &kRenderThumbType) return script_callback<m::RenderThumbCallback>(prop);
  return std::nullopt;
}

}  // namespace qel_base::registry
