// Element prop records: what components hand to the elements they make, to
// the host elements they are mounted on and to slot targets.
//
// An `ElementProps` holds two optional texts, the element's prop entries
// (each key at most once, in the order the keys were first set), an optional
// shared attribute list, optional extras and twelve flag bytes. A
// `PropEntry` is one prop: a key that names the prop and the `PropValue` it
// holds. Keys of kinds 3 and 4 carry a shared name, kind 5 a static name, and
// the sub-kinded kinds a sub-kind; any other key is its kind alone.
//
// Engine thread only. Shared texts are atomically counted because prop
// values travel on to the UI thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "qel_core/element/style.h"
#include "qel_core/messages/prop.h"
#include "qel_core/reactive/reactive.h"
#include "qel_core/records/node_id.h"
#include "qel_core/style/style_value.h"

namespace qel_core::messages {
struct ImageSource;
class CanvasDrawing;
struct WindowCommand;
}  // namespace qel_core::messages
namespace qel_core::style {
struct WindowAttributes;
}

namespace qel_core::components::inline props {

namespace reactive = reactive;
using messages::SharedText;
using records::NodeId;

// An optional text: none, a static text (not owned) or a shared text.
class StrRef {
 public:
  enum class Tag : uint32_t { Static = 0, Shared = 1, None = 2 };

  StrRef() = default;
  static StrRef from_static(std::string_view text) {
    StrRef s;
    s.tag_ = Tag::Static;
    s.static_ = text;
    return s;
  }
  static StrRef from_shared(SharedText text) {
    StrRef s;
    if (text) {
      s.tag_ = Tag::Shared;
      s.shared_ = std::move(text);
    }
    return s;
  }
  static StrRef copy_of(std::string_view text) { return from_shared(std::make_shared<const std::string>(text)); }

  Tag tag() const { return tag_; }
  bool present() const { return tag_ != Tag::None; }
  std::string_view view() const {
    switch (tag_) {
      case Tag::Static: return static_;
      case Tag::Shared: return *shared_;
      case Tag::None: break;
    }
    return {};
  }
  const SharedText& shared() const { return shared_; }

 private:
  Tag tag_ = Tag::None;
  std::string_view static_;
  SharedText shared_;
};

// Two optional texts are equal when both are none, or both are present with
// the same bytes (static or shared alike).
bool str_eq(const StrRef& a, const StrRef& b);

// ---------------------------------------------------------------------------
// Prop entries

// The key of a prop entry.
struct PropKey {
  uint8_t kind = 0;
  // Kinds 3 and 4.
  SharedText name;
  // Kind 5.
  std::string_view static_name;
  // The sub-kinded kinds.
  uint8_t sub_kind = 0;

  // The key that names the prop a value is set for.
  static PropKey of(const messages::PropValue& value);
};

// Whether two keys name the same prop: kinds 3 and 4 by their shared names
// (the same text or the same bytes), kind 5 by its name's bytes, the
// sub-kinded kinds by kind and sub-kind, every other kind by kind.
bool key_eq(const PropKey& a, const PropKey& b);

struct PropEntry {
  PropKey key;
  messages::PropValue value;
};

using PropEntryList = std::vector<PropEntry>;

// ---------------------------------------------------------------------------
// The element prop record

// An attribute entry: a style declaration or another style entry of an
// element. Only shared lists of them pass through these records.
using AttributeEntry = style::StyleValue;
using AttributeList = std::shared_ptr<const style::StyleEntries>;

// A shared record that carries its own 32-bit identity.
struct IdentifiedRecord {
  uint32_t id = 0;
  reactive::ValueRef record;
};

// Five numbers with an optional shared value, as the extras keep them.
struct NumberRecord {
  float first = 0;
  uint32_t second = 0;
  float third = 0;
  uint32_t fourth = 0;
  float fifth = 0;
  reactive::ValueRef shared;
};

inline constexpr uint8_t kTriStateUnset = 2;
inline constexpr uint8_t kByteUnset = 0xFF;

// Makes an element a container of a place of a component host: the element
// under which the element filling that place is shown. The value carries
// its own equality.
struct PlaceContainer {
  NodeId host = 0;
  std::string_view place_name;
  StrRef text;
  reactive::ValueRef value;
  reactive::EqualityFn value_eq = nullptr;
  // Neither compared nor read by the binding application.
  reactive::ValueRef extra;
};
using PlaceContainerRef = std::shared_ptr<const PlaceContainer>;
// The same record, or equal host, place name bytes, text bytes and values.
bool place_containers_equal(const PlaceContainer& a, const PlaceContainer& b);
// Host, place name bytes and text bytes equal, whatever the values.
bool same_place_container(const PlaceContainer& a, const PlaceContainer& b);

// An animated binding of an element: an animated value drives one style
// property of it (the `messages::AnimatedStyleProperty` codes) over
// `range`. Variant 2 is the only form component code makes.
struct AnimatedBinding {
  uint8_t variant = 2;
  uint8_t property = 0;
  std::array<float, 2> range{0.0f, 1.0f};
  // The animated value's own id, by which the platform side knows it.
  uint32_t animated_id = 0;
  // Keeps the animated value's record alive while the binding lives.
  reactive::ValueRef value;
};
// Equal variant, property, range and animated value id.
bool animated_bindings_equal(const std::vector<AnimatedBinding>& a, const std::vector<AnimatedBinding>& b);

// The side record of an element prop record. The fields whose roles are
// the merge's concern are named; their meaning lies with the code that
// makes and reads these records.
struct PropExtras {
  StrRef first_text;
  StrRef second_text;
  std::vector<IdentifiedRecord> shared_records;
  // Class names.
  std::vector<SharedText> classes;
  std::optional<NumberRecord> numbers;
  std::optional<reactive::ValueRef> optional_record;
  // Compared by identity.
  reactive::ValueRef shared_value;
  std::optional<std::vector<uint8_t>> bytes;
  std::optional<std::array<float, 4>> first_group;
  std::optional<std::array<float, 4>> second_group;
  uint16_t bits = 0;
  std::array<uint8_t, 4> flags{};
  uint8_t tri_state = kTriStateUnset;
  // A shared cell holding the NodeId of the element the record was applied
  // to (0: none), through which a component refers to its element.
  reactive::ValueRef node_handle;
  PlaceContainerRef place_container;
  // The image source (prop kind 23).
  std::shared_ptr<const messages::ImageSource> image_source;
  // The two class-resolution view inputs: the group name (prop kind 96)
  // and the data flags (prop kind 97).
  StrRef view_input_a;
  std::vector<SharedText> view_input_b;
  // A canvas drawing, sent whole when it appears or changes.
  std::shared_ptr<const messages::CanvasDrawing> drawing;
  // Window attributes, and the window commands sent once with them when
  // they first appear.
  std::shared_ptr<const style::WindowAttributes> window_attributes;
  std::shared_ptr<const std::vector<messages::WindowCommand>> window_items;
  // The element style the component builds for the element, resolved by
  // the core into class rules over its class string.
  std::shared_ptr<const element::ElementStyle> element_style;
  // Style properties driven by animated values, sent with the element's
  // style.
  std::vector<AnimatedBinding> animated;
};

// Whether two image sources are the same for an element: both none, or
// equal URL bytes, the same first shared part, equal natural sizes (floats
// exactly) and equal density variants. The second part is not compared.
bool image_sources_equal(const std::shared_ptr<const messages::ImageSource>& a,
                         const std::shared_ptr<const messages::ImageSource>& b);
// Both none, the same record, or equal records.
bool drawings_equal(const std::shared_ptr<const messages::CanvasDrawing>& a,
                    const std::shared_ptr<const messages::CanvasDrawing>& b);
bool window_attributes_equal(const std::shared_ptr<const style::WindowAttributes>& a,
                             const std::shared_ptr<const style::WindowAttributes>& b);
// Both none, the same style, or equal styles.
bool element_styles_equal(const std::shared_ptr<const element::ElementStyle>& a,
                          const std::shared_ptr<const element::ElementStyle>& b);
// The same count and pairwise equal bytes.
bool text_lists_equal(const std::vector<SharedText>& a, const std::vector<SharedText>& b);

struct ElementProps {
  StrRef first_text;
  StrRef second_text;
  PropEntryList entries;
  AttributeList attributes;
  // None stands for extras with default values.
  std::unique_ptr<PropExtras> extras;
  // The twelve flag bytes.
  uint8_t a = 0;
  uint8_t b = 0;
  std::array<uint8_t, 4> c{};
  uint8_t d = kTriStateUnset;
  std::array<uint8_t, 3> e{kByteUnset, kByteUnset, kByteUnset};
  uint8_t f = 0;
  uint8_t g = 0;
};

// ---------------------------------------------------------------------------
// Plain value records

// The props of a list element or of a slot with a value. Plain data: no
// owned parts. In the empty record every field is unset.
struct PlainValueRecord {
  static constexpr uint8_t kNoContentStyle = 254;
  static constexpr uint8_t kNoAlignment = 255;

  struct ContentStyle {
    std::array<float, 4> insets{};
    std::array<float, 2> gaps{};
    uint8_t alignment_kind = kNoContentStyle;
    uint8_t alignment = 0;
    uint16_t alignment_value = 0;
    friend bool operator==(const ContentStyle&, const ContentStyle&) = default;
  };

  std::optional<float> estimated_row_size;
  std::optional<uint32_t> columns;
  // Sent together with `with_extra`.
  std::optional<float> extra;
  ContentStyle content_style;
  uint8_t axis = kTriStateUnset;
  uint8_t inverted = kTriStateUnset;
  // Sent as prop kind 26.
  uint8_t scrollbar = kTriStateUnset;
  uint8_t with_extra = kTriStateUnset;
  uint8_t end_aligned = kTriStateUnset;
  // Sent as prop kind 40.
  uint8_t last = kTriStateUnset;

  // Floats compare exactly (a NaN never equals), so a record holding one
  // always counts as changed.
  friend bool operator==(const PlainValueRecord&, const PlainValueRecord&) = default;
};

}  // namespace qel_core::components::props
