// Element prop values and component prop slots.
//
// `PropValue` is one entry of an element's prop list: a kind byte (0 to 147)
// that is the prop's identity, and the payload the kind carries. Setting a
// prop replaces in place the first entry of the same identity, else appends,
// so a list keeps the order in which its props were first set.
//
// A component prop lives in a `PropSlot`: a value given to the prop lives in
// a signal of its own; a binding (a closure computing the value) becomes a
// memo that follows it, but only while the element is being made. The
// operations on slots are one template per value type (prop_slots.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qel_core/reactive/reactive.h"
#include "qel_util/error.h"

namespace qel_core::messages {

inline constexpr std::string_view kLateBindingMessage =
    "a component's prop takes a binding only when its element is made";
// Follows the prop's name in backticks.
inline constexpr std::string_view kWrongTypeSuffix = ": a value of another type";
inline constexpr std::string_view kItemsPropName = "items";
// The word of a prop's dead-handle failure.
inline constexpr std::string_view kPropWord = "a prop";

// An atomically counted text, shareable across threads.
using SharedText = std::shared_ptr<const std::string>;

// ---------------------------------------------------------------------------
// Prop values

// The kinds whose identity needs more than the kind number.
namespace kind {
inline constexpr uint8_t kNamedValue = 3;    // a shared name and a nested value
inline constexpr uint8_t kNamedText = 4;     // a shared name text
inline constexpr uint8_t kNamedDynamic = 5;  // a static name and a dynamic value
inline constexpr uint8_t kMax = 147;
// Kinds that are told apart by the sub-kind of their payload.
inline constexpr uint8_t kSubKinded[] = {25, 111, 121, 143, 144, 145, 147};
}  // namespace kind

struct PropValue;

// What a kind's payload owns. The meaning of each kind is the element code's;
// here a payload is one of the owning shapes the kinds use, released with the
// value.
using PropPayload = std::variant<std::monostate,             // plain values only
                                 bool, int64_t, double,      // plain values
                                 SharedText,                 // a shared text
                                 std::vector<uint8_t>,       // an owned buffer or slice
                                 reactive::ValueRef,         // a shared dynamic value (plain count)
                                 std::shared_ptr<const void>,  // an atomically shared record
                                 std::unique_ptr<PropValue>,   // a nested value
                                 std::vector<std::pair<SharedText, PropValue>>  // named nested values
                                 >;

struct PropValue {
  uint8_t kind = 0;
  // The name of kinds 3 and 4.
  SharedText name;
  // The name of kind 5.
  std::string_view static_name;
  // The payload's own tag, for the sub-kinded kinds.
  uint8_t sub_kind = 0;
  PropPayload payload;
};

// Whether two entries are the same prop.
bool same_prop(const PropValue& a, const PropValue& b);

// Sets a prop in a list: the first entry of the same identity is released and
// overwritten in place, else the value is appended. Answers true when an
// entry was replaced. A list of named values (kind 121, variant 13) is
// merged into the one already set instead, pair by pair: a pair whose name
// is set replaces that pair, any other is appended.
bool set_entry(std::vector<PropValue>& list, PropValue value);

// ---------------------------------------------------------------------------
// View parts: what a component's own part entries and overrides are laid
// over.

inline constexpr uint8_t kPartKind = 121;
// Variants (sub-kinds) of kind 121.
namespace part {
inline constexpr uint8_t kRecordFirst = 0;   // with 1 and 9: a PartRecord
inline constexpr uint8_t kRecordSecond = 1;
inline constexpr uint8_t kRecordNone = 2;    // empties the record slot
inline constexpr uint8_t kByte = 3;          // payload int64_t
inline constexpr uint8_t kText = 4;          // payload SharedText (null: none)
inline constexpr uint8_t kSharedA = 5;       // payload shared_ptr<const void> (null: none)
inline constexpr uint8_t kSharedB = 6;
inline constexpr uint8_t kRecordThird = 9;
inline constexpr uint8_t kNamedList = 13;    // payload: named nested values
}  // namespace part

// The record of variants 0, 1 and 9, carried as an atomically shared record.
struct PartRecord {
  uint8_t variant = 0;
  double numbers[5] = {0, 0, 0, 0, 0};
  std::shared_ptr<const void> value;
};

using OverrideBytes = std::array<uint8_t, 16>;

// Made the first time one of its slots is written.
struct PartExtension {
  std::shared_ptr<const void> slot_a;
  std::shared_ptr<const void> slot_b;
  std::optional<PartRecord> record;
  uint8_t byte = 2;  // 2: empty
  std::optional<OverrideBytes> first_override;
  std::optional<OverrideBytes> second_override;
};

struct ViewPart {
  SharedText text;
  std::vector<PropValue> entries;
  std::unique_ptr<PartExtension> extension;
};

struct PartOverrides {
  std::optional<OverrideBytes> first;
  std::optional<OverrideBytes> second;
  std::vector<PropValue> entries;
};

// Kind 121 entries of the slot variants write their slot; every other entry
// is set on the part's list.
ViewPart apply_entries_to_part(ViewPart part, std::vector<PropValue> entries);
// The overrides' two slots, then their entries.
ViewPart apply_part_overrides(ViewPart part, PartOverrides overrides);

// ---------------------------------------------------------------------------
// Item lists

// A text that is either shared or static; compared by bytes.
class ItemText {
 public:
  ItemText() = default;
  explicit ItemText(SharedText shared) : shared_(std::move(shared)), view_(*shared_) {}
  static ItemText from_static(std::string_view text) {
    ItemText t;
    t.view_ = text;
    return t;
  }
  ItemText(const ItemText& o) : shared_(o.shared_), view_(shared_ ? std::string_view(*shared_) : o.view_) {}
  ItemText& operator=(const ItemText& o) {
    shared_ = o.shared_;
    view_ = shared_ ? std::string_view(*shared_) : o.view_;
    return *this;
  }
  std::string_view view() const { return view_; }
  friend bool operator==(const ItemText& a, const ItemText& b) { return a.view_ == b.view_; }

 private:
  SharedText shared_;
  std::string_view view_;
};

struct Decoration {
  enum class Form : uint8_t { TextA = 0, TextB = 1, Pair = 2 };
  Form form = Form::TextA;
  ItemText first;
  ItemText second;  // only for pairs
  friend bool operator==(const Decoration& a, const Decoration& b) {
    return a.form == b.form && a.first == b.first && (a.form != Form::Pair || a.second == b.second);
  }
};

struct ListItem {
  ItemText text;
  std::optional<ItemText> secondary;
  std::optional<Decoration> first_decoration;
  std::optional<Decoration> second_decoration;
  friend bool operator==(const ListItem&, const ListItem&) = default;
};

using ItemList = std::vector<ListItem>;

// ---------------------------------------------------------------------------
// Component prop slots

struct PropSlot {
  enum class Kind : uint8_t {
    OwnSignal = 0,       // the prop's own signal while the element is being made
    FollowsBinding = 1,  // a memo that follows a binding
    Made = 2,            // the own signal after the element was made
  };
  uint32_t index = reactive::kNone;
  uint32_t generation = 0;
  Kind kind = Kind::OwnSignal;
  reactive::ReactiveHandle handle() const { return {index, generation}; }
};

// A binding: a shared closure computing the prop's value.
template <class T>
struct Binding : qel_util::RcCounted {
  explicit Binding(std::function<std::expected<T, reactive::Failure>()> f) : compute(std::move(f)) {}
  std::function<std::expected<T, reactive::Failure>()> compute;
};
template <class T>
using BindingRef = qel_util::Rc<Binding<T>>;

// What a setter receives: a value of the prop's type or a binding.
template <class T>
using PropInput = std::variant<T, BindingRef<T>>;

// The operations on slots, per value type: prop_slots.h.

}  // namespace qel_core::messages

namespace qel_core::messages {

// Which of a pair of values is not of the expected type.
enum class DowncastMiss : uint8_t { Old, New, Both };
template <class T>
std::expected<std::pair<const T*, const T*>, DowncastMiss> downcast_pair(const reactive::ValueBox& old_value,
                                                                         const reactive::ValueBox& new_value) {
  const T* a = reactive::value_as<T>(&old_value);
  const T* b = reactive::value_as<T>(&new_value);
  if (a && b) return std::pair{a, b};
  if (!a && !b) return std::unexpected(DowncastMiss::Both);
  return std::unexpected(a ? DowncastMiss::New : DowncastMiss::Old);
}

}  // namespace qel_core::messages
