/*
 * Joins script lists into phrases for Intl.ListFormat. The constructor path fills a
 * ListFormatRecord from the options; format and formatToParts both go through format_parts, which
 * picks the patterns, reads the list and calls join. Reading options or list items can run script
 * getters, so the needed fields are copied out of the record before the list is touched.
 */
#include "qel_js/web/format/list.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qel_js::web::format::list {
namespace {

constexpr std::string_view kElement = "element";
constexpr std::string_view kLiteral = "literal";

// Scripts can observe the reads through getters, so type must stay before style. An option that
// isn't given leaves the record's default in place.
JsResult<std::unique_ptr<ListFormatRecord>> read_options(JSContext* ctx, JSValueConst options) {
  auto record = std::make_unique<ListFormatRecord>();
  auto type = get_string_option(ctx, options, "type", kTypes);
  if (!type) return std::unexpected(type.error());
  // The option comes back as its index in kTypes, so kTypes and ListType must keep the same order:
  // "unit" is index 2 and becomes ListType::Unit.
  if (*type) record->type = static_cast<ListType>(**type);
  auto style = get_string_option(ctx, options, "style", kTextStyles);
  if (!style) return std::unexpected(style.error());
  if (*style) record->style = static_cast<TextStyle>(**style);
  return record;
}

JSValue construct(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) {
  return construct_formatter<ListFormatRecord>(ctx, new_target, argc, argv, kListFormatClass, read_options);
}

// The last choice of each chain takes whatever is left: unit for the type, narrow for the style.
// The result refers into lists, which must outlive it.
const locale::Joint& joint_of(const locale::Lists& lists, ListType type, TextStyle style) {
  const locale::Patterns& p =
      type == ListType::Conjunction ? lists.conjunction : type == ListType::Disjunction ? lists.disjunction : lists.unit;
  return style == TextStyle::Long ? p.long_form : style == TextStyle::Short ? p.short_form : p.narrow;
}

// The items of an array-like list, each a string.
JsResult<std::vector<std::string>> read_items(JSContext* ctx, JSValueConst list) {
  // A string is refused here rather than read as a list of its characters.
  if (!JS_IsObject(list)) return std::unexpected(throw_type_error(ctx, kNotObject));
  auto length_value = get_property(ctx, list, "length");
  if (!length_value) return std::unexpected(length_value.error());
  auto length = to_number(ctx, length_value->get());
  if (!length) return std::unexpected(length.error());
  constexpr double kMaxLength = 9007199254740992.0;  // 2^53
  // A length of 2.9 reads two items, and -1 or NaN reads none. An object without length, such as a
  // Set, gives NaN and so an empty list.
  const double count = std::isnan(*length) || *length < 0 ? 0 : std::min(std::trunc(*length), kMaxLength);
  std::vector<std::string> items;
  // The index is a double because the count may exceed 32 bits; whole numbers below 2^53 are
  // exact, so ++i can't stall.
  for (double i = 0; i < count; ++i) {
    Held index(ctx, JS_NewFloat64(ctx, i));
    JSAtom atom = JS_ValueToAtom(ctx, index.get());
    if (atom == JS_ATOM_NULL) return std::unexpected(Pending{});
    Held item(ctx, JS_GetProperty(ctx, list, atom));
    // Freed before the result is looked at, so the error returns below don't leak the atom.
    JS_FreeAtom(ctx, atom);
    if (JS_IsException(item.get())) return std::unexpected(Pending{});
    // Items aren't converted: 1, a hole (read as undefined) and a String object all throw, and
    // later items aren't read.
    if (!JS_IsString(item.get())) return std::unexpected(throw_type_error(ctx, kNotStrings));
    auto text = value_to_string(ctx, item.get());
    if (!text) return std::unexpected(text.error());
    items.push_back(std::move(*text));
  }
  return items;
}

JsResult<std::vector<FormatPart>> format_parts(JSContext* ctx, JSValueConst receiver, JSValueConst list) {
  qel_util::Rc<locale::Shared<locale::Lists>> lists;
  ListType type{};
  TextStyle style{};
  {
    auto record = brand_check<ListFormatRecord>(ctx, receiver, kClassName);
    if (!record) return std::unexpected(record.error());
    // Shares ownership of the pattern data, so joint_of's reference stays valid through join
    // whatever the script does while the list is read.
    lists = (*record)->locale.lists;
    type = (*record)->type;
    style = (*record)->style;
  }
  // May run script, including a getter that calls this same formatter; the record reference is out
  // of scope by now.
  auto items = read_items(ctx, list);
  if (!items) return std::unexpected(items.error());
  return join(joint_of(lists->value, type, style), *items);
}

JSValue format_getter(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
  return joined_format_getter(ctx, this_value, kListFormatRecord, kClassName, format_parts);
}

JSValue format_to_parts(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) {
  return parts_array_of(ctx, this_value, arg(argc, argv, 0), format_parts);
}

JSValue resolved_options(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) {
  std::string tag;
  ListType type{};
  TextStyle style{};
  {
    auto record = brand_check<ListFormatRecord>(ctx, this_value, kClassName);
    if (!record) return JS_EXCEPTION;
    // Copied because view() refers to text held by the record, whose reference ends with this
    // block.
    tag = std::string((*record)->locale.tag.view());
    type = (*record)->type;
    style = (*record)->style;
  }
  std::vector<OptionValue> values;
  // The order of these entries is the order scripts see: locale, type, style.
  values.push_back({"locale", Held(ctx, JS_NewStringLen(ctx, tag.data(), tag.size()))});
  const std::string_view type_text = kTypes[static_cast<size_t>(type)];
  const std::string_view style_text = kTextStyles[static_cast<size_t>(style)];
  values.push_back({"type", Held(ctx, JS_NewStringLen(ctx, type_text.data(), type_text.size()))});
  values.push_back({"style", Held(ctx, JS_NewStringLen(ctx, style_text.data(), style_text.size()))});
  return returned(options_result(ctx, std::move(values)));
}

// The last number is the function's length as scripts see it.
constexpr std::array<MethodEntry, 2> kMethods = {{
    {MethodKind::Named, "formatToParts", format_to_parts, 1},
    {MethodKind::Named, "resolvedOptions", resolved_options, 0},
}};
// The nullptr leaves format without a setter.
constexpr std::array<AccessorEntry, 1> kAccessors = {{{"format", format_getter, nullptr}}};
constexpr std::array<StaticEntry, 1> kStatics = {{{"supportedLocalesOf", supported_locales_of, 1}}};

}  // namespace

std::string_view separator_of(std::string_view pattern) {
  // The size test keeps the subtraction below from wrapping. "{0}, {1}" has 8 characters and
  // yields the 2 after the first placeholder; "{0}{1}" yields an empty separator. The result is a
  // view into pattern.
  if (pattern.size() >= 6 && pattern.starts_with("{0}") && pattern.ends_with("{1}"))
    return pattern.substr(3, pattern.size() - 6);
  return pattern;
}

std::vector<FormatPart> join(const locale::Joint& joint, const std::vector<std::string>& items) {
  std::vector<FormatPart> parts;
  const size_t n = items.size();
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) {
      // i is the item after the separator. Three items use start then end; middle first appears
      // with four. Five items take start, middle, middle, end.
      const std::string& pattern = n == 2 ? joint.pair : i == 1 ? joint.start : i == n - 1 ? joint.end : joint.middle;
      parts.push_back({kLiteral, std::string(separator_of(pattern))});
    }
    parts.push_back({kElement, items[i]});
  }
  return parts;
}

ClassMembers members() { return {kMethods, kAccessors, kStatics, {}, construct}; }

}  // namespace qel_js::web::format::list
