/*
 * Backs the script's Headers methods with one ordered list of entries per object. A call that
 * takes a name or value converts it first, which can run script code, and then borrows the record
 * and checks, changes or reads the list. Appending and setting share one check, which trims the
 * value, and both store the name in lower case; lookups rely on that and compare bytes exactly.
 * Construction creates an empty object and then fills it from the init value by one of three
 * routes: a raw copy of another Headers object, a sequence of pairs, or a plain record. Iteration
 * works on a sorted copy.
 */
#include "qel_js/web/headers.h"

#include <algorithm>
#include <array>

#include "qel_core/url/code_points.h"
#include "qel_js/web/iteration.h"

namespace qel_js::web::headers {
namespace {

// Kept in lower case because it is compared with stored names, which are lower-cased on writing.
constexpr std::string_view kSetCookie = "set-cookie";

// The length is passed explicitly, so the text needs no terminating NUL. The result can be an
// exception, which callers test before they keep the value.
JSValue new_text(JSContext* ctx, std::string_view text) { return JS_NewStringLen(ctx, text.data(), text.size()); }

// The message quotes the name as the script gave it, before lower-casing.
Pending throw_invalid_name(JSContext* ctx, std::string_view name) {
  return throw_type_error(ctx, "Invalid header name: \"" + std::string(name) + "\"");
}

// The name and value checks and the guard, in that order; the normalised
// value on success.
JsResult<std::string_view> check_write(JSContext* ctx, const HeadersRecord& record, std::string_view name,
                                       std::string_view value) {
  // The order shows in the error: a bad name on an immutable list reports the name, not the guard.
  if (!is_token(name)) return std::unexpected(throw_invalid_name(ctx, name));
  const std::optional<std::string_view> normalized = normalize_value(value);
  if (!normalized)
    return std::unexpected(throw_type_error(ctx, "Invalid header value for \"" + std::string(name) + "\""));
  if (record.guard == Guard::Immutable) return std::unexpected(throw_type_error(ctx, kImmutable));
  // The result is a view into `value`, so that text must outlive it; both writers copy it into the
  // entry.
  return *normalized;
}

// A name argument: converted, then checked; the lower-cased name.
JsResult<std::string> name_arg(JSContext* ctx, int argc, JSValueConst* argv) {
  // A missing argument reads as undefined and so becomes the name "undefined".
  auto name = to_byte_string(ctx, arg(argc, argv, 0));
  if (!name) return std::unexpected(name.error());
  if (!is_token(*name)) return std::unexpected(throw_invalid_name(ctx, *name));
  return qel_core::url::ascii_lowercase(*name);
}

// The name and value of `append` and `set`, both converted.
JsResult<std::pair<std::string, std::string>> name_value_args(JSContext* ctx, int argc, JSValueConst* argv) {
  // The name is converted completely before the value, so when the name fails, the value's
  // toString is not run.
  auto name = to_byte_string(ctx, arg(argc, argv, 0));
  if (!name) return std::unexpected(name.error());
  auto value = to_byte_string(ctx, arg(argc, argv, 1));
  if (!value) return std::unexpected(value.error());
  return std::pair(std::move(*name), std::move(*value));
}

// `lower_name` must already be lower-cased: a search for "A" would match no entry stored as "a".
bool named(const Entry& e, std::string_view lower_name) { return e.name == lower_name; }

// Appends `pairs` one by one with the checked append; the first failure
// stops.
JsResult<void> append_pairs(JSContext* ctx, JSValueConst target, std::span<const iteration::StringPair> pairs) {
  // One borrow spans the whole loop. That works because the pairs are already native strings, so
  // no script conversion runs while it is held.
  auto record = borrow(ctx, target);
  if (!record) return std::unexpected(record.error());
  for (const auto& [name, value] : pairs) {
    // Pairs added before a failing one stay in the list; the constructor then drops the whole
    // object.
    auto added = append_entry(ctx, **record, name, value);
    if (!added) return added;
  }
  return {};
}

// The record form: every value is read first, then each is converted and
// appended in turn. The keys get no ByteString check of their own.
JsResult<void> fill_from_record(JSContext* ctx, JSValueConst target, JSValueConst init) {
  auto entries = own_enumerable_entries(ctx, init);
  if (!entries) return std::unexpected(entries.error());
  for (auto& [key, value] : *entries) {
    // Conversion and append alternate here, unlike in the sequence form: with {'a b': '1', c: x}
    // the bad name fails before x is converted. The target is not borrowed at this point, since
    // the conversion can call script code.
    auto text = to_byte_string(ctx, value.get());
    if (!text) return std::unexpected(text.error());
    // A key with a non-ASCII character is still refused, but by the token check, so the error is
    // about an invalid name and not a ByteString.
    const std::array<iteration::StringPair, 1> pair = {{{std::move(key), std::move(*text)}}};
    auto added = append_pairs(ctx, target, pair);
    if (!added) return added;
  }
  return {};
}

JSValue construct(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) noexcept {
  // The prototype follows new_target, so a script subclass gets instances of its own.
  auto object = create(ctx, new_target, {}, Guard::None);
  if (!object) return JS_EXCEPTION;
  if (!fill(ctx, object->get(), arg(argc, argv, 0))) return JS_EXCEPTION;
  return object->release();
}

JSValue headers_append(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  // Both conversions come before the borrow, because a toString may use this same object and needs
  // to borrow it itself.
  auto args = name_value_args(ctx, argc, argv);
  if (!args) return JS_EXCEPTION;
  auto record = borrow(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  return returned(append_entry(ctx, **record, args->first, args->second));
}

JSValue headers_set(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  auto args = name_value_args(ctx, argc, argv);
  if (!args) return JS_EXCEPTION;
  // A wrong receiver is reported only after both arguments were converted.
  auto record = borrow(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  return returned(set_entry(ctx, **record, args->first, args->second));
}

JSValue headers_delete(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  auto name = name_arg(ctx, argc, argv);
  if (!name) return JS_EXCEPTION;
  auto record = borrow(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  // Deleting has no value to pass through check_write, so the guard is tested here, before the
  // list is searched.
  if ((*record)->guard == Guard::Immutable) {
    throw_type_error(ctx, kImmutable);
    return JS_EXCEPTION;
  }
  // Removes every namesake. An absent name changes nothing and is no error.
  std::erase_if((*record)->list, [&](const Entry& e) { return named(e, *name); });
  return JS_UNDEFINED;
}

JSValue headers_get(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  auto name = name_arg(ctx, argc, argv);
  if (!name) return JS_EXCEPTION;
  auto record = borrow(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  const std::optional<std::string> value = combined_value((*record)->list, *name);
  // The optional is tested, not the text: a header stored with an empty value gives "", and null
  // means that no entry has the name.
  return value ? new_text(ctx, *value) : JS_NULL;
}

JSValue headers_has(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  auto name = name_arg(ctx, argc, argv);
  if (!name) return JS_EXCEPTION;
  auto record = borrow(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  const HeaderList& list = (*record)->list;
  return JS_NewBool(ctx, std::any_of(list.begin(), list.end(), [&](const Entry& e) { return named(e, *name); }));
}

JSValue headers_get_set_cookie(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  auto record = borrow(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  std::vector<Held> values;
  for (const Entry& e : (*record)->list) {
    if (!named(e, kSetCookie)) continue;
    // Each string is owned by its holder, so an early return on a failed allocation frees those
    // already made.
    Held text(ctx, new_text(ctx, e.value));
    if (JS_IsException(text.get())) return JS_EXCEPTION;
    values.push_back(std::move(text));
  }
  // The strings no longer depend on the list, so the borrow ends before the array is built.
  record->release();
  return returned(array_from_values(ctx, std::move(values)));
}

JSValue headers_for_each(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  return returned(iteration::for_each_pair(
      ctx, this_value, arg(argc, argv, 0), arg(argc, argv, 1),
      [&](size_t index) -> JsResult<std::optional<iteration::ScriptPair>> {
        // The record is borrowed anew for each step and released before the callback runs, so the
        // callback may change this object.
        auto record = borrow(ctx, this_value);
        if (!record) return std::unexpected(record.error());
        HeaderList view = sort_and_combine((*record)->list);
        record->release();
        // The index counts into the fresh view. If the callback deletes "a" while visiting it in
        // a, b, c, the next view is b, c and index 1 gives "c", so "b" is skipped.
        if (index >= view.size()) return std::nullopt;
        Held value(ctx, new_text(ctx, view[index].value));
        if (JS_IsException(value.get())) return std::unexpected(Pending{});
        return iteration::ScriptPair{std::move(view[index].name), std::move(value)};
      }));
}

// A snapshot iterator over the sorted-and-combined view.
template <iteration::Kind K>
JSValue iterate_entry(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  // All three kinds build names and values alike; K matters only when the iterator is made.
  auto record = borrow(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  HeaderList view = sort_and_combine((*record)->list);
  record->release();
  std::vector<iteration::ScriptPair> pairs;
  pairs.reserve(view.size());
  for (Entry& e : view) {
    Held value(ctx, new_text(ctx, e.value));
    if (JS_IsException(value.get())) return JS_EXCEPTION;
    pairs.push_back({std::move(e.name), std::move(value)});
  }
  return returned(iteration::pair_iterator(ctx, pairs, K));
}

constexpr auto kEntries = iterate_entry<iteration::Kind::Entries>;

// The last number is the function's `length` as the script sees it. The iterator row has no name,
// as its kind decides the key.
constexpr std::array<MethodEntry, 11> kMethods = {{
    {MethodKind::Named, "append", headers_append, 2},
    {MethodKind::Named, "delete", headers_delete, 1},
    {MethodKind::Named, "get", headers_get, 1},
    {MethodKind::Named, "getSetCookie", headers_get_set_cookie, 0},
    {MethodKind::Named, "has", headers_has, 1},
    {MethodKind::Named, "set", headers_set, 2},
    {MethodKind::Named, "forEach", headers_for_each, 1},
    {MethodKind::Named, "entries", kEntries, 0},
    {MethodKind::Named, "keys", iterate_entry<iteration::Kind::Keys>, 0},
    {MethodKind::Named, "values", iterate_entry<iteration::Kind::Values>, 0},
    {MethodKind::Iterator, nullptr, kEntries, 0},
}};

}  // namespace

bool is_token(std::string_view name) {
  constexpr std::string_view kMarks = "!#$%&'*+-.^_`|~";
  // all_of is true for an empty range, so the empty name needs its own test.
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kMarks.find(c) != std::string_view::npos;
  });
}

std::optional<std::string_view> normalize_value(std::string_view value) {
  constexpr std::string_view kWhitespace = "\t\n\r ";
  const size_t first = value.find_first_not_of(kWhitespace);
  // A value of nothing but whitespace is valid and becomes empty; it is not a refusal.
  if (first == std::string_view::npos) return std::string_view();
  value = value.substr(first, value.find_last_not_of(kWhitespace) - first + 1);
  // The explicit length keeps the leading NUL in the search set; without it the literal would end
  // there and the set would be empty. NUL is not trimmed, so it is refused at the ends too.
  if (value.find_first_of(std::string_view("\0\n\r", 3)) != std::string_view::npos) return std::nullopt;
  return value;
}

// U+00FF is encoded as C3 BF and passes, while U+0100 is C4 80 and throws. The cast matters where
// char is signed, since such bytes would compare as negative.
JsResult<std::string> to_byte_string(JSContext* ctx, JSValueConst value) {
  auto text = value_to_string(ctx, value);
  if (!text) return text;
  // In UTF-8 every code point above U+00FF starts with a byte of 0xC4 or
  // more (the text is well formed: lone surrogates became U+FFFD).
  if (std::any_of(text->begin(), text->end(), [](char c) { return static_cast<unsigned char>(c) >= 0xC4; }))
    return std::unexpected(throw_type_error(ctx, kNotByteString));
  return text;
}

JsResult<void> append_entry(JSContext* ctx, HeadersRecord& record, std::string_view name, std::string_view value) {
  auto normalized = check_write(ctx, record, name, value);
  if (!normalized) return std::unexpected(normalized.error());
  // The name is lower-cased only after the check, which lets an error quote it unchanged.
  record.list.push_back(Entry{qel_core::url::ascii_lowercase(name), std::string(*normalized)});
  return {};
}

JsResult<void> set_entry(JSContext* ctx, HeadersRecord& record, std::string_view name, std::string_view value) {
  auto normalized = check_write(ctx, record, name, value);
  if (!normalized) return std::unexpected(normalized.error());
  std::string lower = qel_core::url::ascii_lowercase(name);
  HeaderList& list = record.list;
  auto first = std::find_if(list.begin(), list.end(), [&](const Entry& e) { return named(e, lower); });
  if (first == list.end()) {
    list.push_back(Entry{std::move(lower), std::string(*normalized)});
    return {};
  }
  first->value = std::string(*normalized);
  // The search starts after `first`, which bears the name too and would be removed otherwise.
  // Setting a to x in a=1, b=2, a=3 leaves a=x, b=2.
  list.erase(std::remove_if(std::next(first), list.end(), [&](const Entry& e) { return named(e, lower); }),
             list.end());
  return {};
}

bool has_content_type(std::span<const Entry> list) {
  return std::any_of(list.begin(), list.end(), [](const Entry& e) { return e.name == "content-type"; });
}

std::optional<std::string> combined_value(std::span<const Entry> list, std::string_view lower_name) {
  // An empty optional marks that nothing was found yet, so an empty first value still counts: ""
  // and "b" give ", b". Cookies are joined here like any other name.
  std::optional<std::string> out;
  for (const Entry& e : list) {
    if (!named(e, lower_name)) continue;
    if (out) {
      out->append(", ");
      out->append(e.value);
    } else {
      out = e.value;
    }
  }
  return out;
}

HeaderList sort_and_combine(std::span<const Entry> list) {
  // Positions sorted by name (stable, so namesakes stay in list order);
  // then one pass joins each run of namesakes.
  std::vector<size_t> order(list.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Without stability, b=1 and b=2 could be joined as "2, 1".
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return list[a].name < list[b].name; });
  HeaderList out;
  for (size_t i = 0; i < order.size(); ++i) {
    const Entry& e = list[order[i]];
    // After sorting, namesakes are neighbours, so comparing with the last output entry is enough.
    if (e.name != kSetCookie && !out.empty() && out.back().name == e.name) {
      out.back().value.append(", ");
      out.back().value.append(e.value);
    } else {
      out.push_back(e);
    }
  }
  return out;
}

HeaderList clone_list(std::span<const Entry> list) { return HeaderList(list.begin(), list.end()); }

// The list is taken unchecked, so its names must already be lower-case to be found.
JsResult<Held> create(JSContext* ctx, JSValueConst new_target, HeaderList list, Guard guard) {
  return create_web_object(ctx, new_target, kHeadersClass, std::make_unique<HeadersRecord>(std::move(list), guard));
}

JsResult<void> fill(JSContext* ctx, JSValueConst target, JSValueConst init) {
  // Only undefined counts as no init; null goes on to the object test and throws.
  if (JS_IsUndefined(init)) return {};
  // Tested before the iterator lookup, so entries are copied in list order and uncombined,
  // whatever the object's Symbol.iterator is.
  if (peek_record_type(ctx, init) == kHeadersRecord) {
    auto other = borrow(ctx, init);
    if (!other) return std::unexpected(other.error());
    HeaderList copy = clone_list((*other)->list);
    // The source is released before the target is borrowed, so the two exclusive borrows never
    // overlap.
    other->release();
    auto record = borrow(ctx, target);
    if (!record) return std::unexpected(record.error());
    HeaderList& list = (*record)->list;
    list.insert(list.end(), std::make_move_iterator(copy.begin()), std::make_move_iterator(copy.end()));
    return {};
  }
  if (!JS_IsObject(init)) return std::unexpected(throw_type_error(ctx, kInitNotObject));
  JSAtom atom = symbol_atom(ctx, "iterator");
  Held method(ctx, atom == JS_ATOM_NULL ? JS_UNDEFINED : JS_GetProperty(ctx, init, atom));
  // The atom is freed before the result is tested, so the exception path releases it too.
  if (atom != JS_ATOM_NULL) JS_FreeAtom(ctx, atom);
  if (JS_IsException(method.get())) return std::unexpected(Pending{});
  // An object without a callable iterator, such as {a: '1'}, is read as a record; an array takes
  // the sequence route.
  if (!JS_IsFunction(ctx, method.get())) return fill_from_record(ctx, target, init);
  // Every pair is read and converted before the target is borrowed, because iterators and toString
  // run script code.
  auto pairs = iteration::read_pair_sequence(ctx, init, to_byte_string, kPairNeedsTwoItems);
  if (!pairs) return std::unexpected(pairs.error());
  return append_pairs(ctx, target, *pairs);
}

JsResult<Borrowed<HeadersRecord>> borrow(JSContext* ctx, JSValueConst value) {
  return brand_check<HeadersRecord>(ctx, value, kClassName);
}

ClassMembers members() { return {kMethods, {}, {}, {}, construct}; }

}  // namespace qel_js::web::headers
