/*
 * Binds the script's URL and URLSearchParams classes to native records that hold a parsed URL and
 * a list of name/value pairs. Script arguments are turned into strings first, then the receiver's
 * record is borrowed, read or changed, and released before another step borrows it again. The two
 * records refer to each other, and changes flow both ways: list changes go through `mutate` and
 * `update_url` into the URL's query, while the `href` and `search` setters go through
 * `sync_search_params` into the list. Each direction writes straight into the other's record and
 * not through its script-facing methods, so one change doesn't set off the opposite update. The
 * constant tables near the end of each namespace tie script names to these functions, and
 * `members` hands them out.
 */
#include "qel_js/web/url.h"

#include <algorithm>
#include <array>

#include "qel_js/web/blob.h"
#include "qel_js/web/iteration.h"

namespace qel_js::web::url_search_params {
namespace {

namespace core = qel_core::url;

constexpr std::string_view kPairNeedsTwoItems = "Each pair must have two items";

JsResult<std::string> string_arg(JSContext* ctx, int argc, JSValueConst* argv, int i) {
  return value_to_string(ctx, arg(argc, argv, i));
}

// The second argument of `delete` and `has`: none when absent or undefined.
JsResult<std::optional<std::string>> optional_value_arg(JSContext* ctx, int argc, JSValueConst* argv) {
  // An explicit undefined counts as absent, so `delete("a", undefined)` removes the same pairs as
  // `delete("a")`. Other values, null included, go through string conversion.
  if (argc < 2 || JS_IsUndefined(argv[1])) return std::optional<std::string>();
  auto value = value_to_string(ctx, argv[1]);
  if (!value) return std::unexpected(value.error());
  return std::optional<std::string>(std::move(*value));
}

// Without a value the name alone decides; with one, both must be equal byte for byte. An empty
// string is still a value: it matches only pairs whose value is empty.
bool matches(const Pair& pair, std::string_view name, const std::optional<std::string>& value) {
  return pair.first == name && (!value || pair.second == *value);
}

// The length is passed on, so text with a zero byte inside isn't cut short there.
JSValue new_text(JSContext* ctx, std::string_view text) { return JS_NewStringLen(ctx, text.data(), text.size()); }

JsResult<PairList> read_sequence(JSContext* ctx, JSValueConst init) {
  return iteration::read_pair_sequence(ctx, init, value_to_string, kPairNeedsTwoItems);
}

// The record form: every value is read before any is converted.
JsResult<PairList> read_record(JSContext* ctx, JSValueConst init) {
  auto entries = own_enumerable_entries(ctx, init);
  if (!entries) return std::unexpected(entries.error());
  PairList list;
  list.reserve(entries->size());
  for (auto& [key, value] : *entries) {
    auto text = value_to_string(ctx, value.get());
    if (!text) return std::unexpected(text.error());
    list.emplace_back(std::move(key), std::move(*text));
  }
  return list;
}

// Picks the form of the constructor's argument; the order of the tests matters. A URLSearchParams
// is also an object, so it has to be recognised before the general object case. Null is neither
// undefined nor an object and ends up in the string form.
JsResult<PairList> read_init(JSContext* ctx, JSValueConst init) {
  if (JS_IsUndefined(init)) return PairList();
  if (peek_record_type(ctx, init) == kUrlSearchParamsRecord) {
    auto other = record_of(ctx, init);
    if (!other) return std::unexpected(other.error());
    // The pairs are copied from the record, so the new object shares no list with the old one and
    // no script iterator runs.
    return clone_pairs((*other)->list);
  }
  if (JS_IsObject(init)) {
    JSAtom atom = symbol_atom(ctx, "iterator");
    Held method(ctx, atom == JS_ATOM_NULL ? JS_UNDEFINED : JS_GetProperty(ctx, init, atom));
    // The atom is needed just for the lookup. It is freed before the returns below, so none of
    // them has to do it.
    if (atom != JS_ATOM_NULL) JS_FreeAtom(ctx, atom);
    // Looking up the iterator can run a script getter; if that threw, the exception stays pending
    // for the caller.
    if (JS_IsException(method.get())) return std::unexpected(Pending{});
    // `[["a", "1"]]` has a callable iterator and is read as pairs, while `{a: 1}` has none and is
    // read as a record; both give the one pair a=1.
    if (JS_IsFunction(ctx, method.get())) return read_sequence(ctx, init);
    return read_record(ctx, init);
  }
  auto text = value_to_string(ctx, init);
  if (!text) return std::unexpected(text.error());
  // The string form: "?a=1&b=2" loses its "?" and gives the pairs (a, 1) and (b, 2).
  return parse_pairs(*text);
}

JSValue construct(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) noexcept {
  auto list = read_init(ctx, arg(argc, argv, 0));
  if (!list) return JS_EXCEPTION;
  return returned(new_object(ctx, new_target, std::move(*list)));
}

// Runs `change` on the borrowed list, then the update steps.
template <class Change>
JSValue mutate(JSContext* ctx, JSValueConst this_value, Change change) {
  auto record = record_of(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  change((*record)->list);
  // `update_url` borrows this same record again, and borrows are exclusive, so this one must end
  // first.
  record->release();
  return returned(update_url(ctx, this_value));
}

// Both conversions come before `mutate` borrows the record, because converting an object can run
// script that uses this very object. A failed conversion returns with the list untouched.
JSValue params_append(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  auto name = string_arg(ctx, argc, argv, 0);
  if (!name) return JS_EXCEPTION;
  auto value = string_arg(ctx, argc, argv, 1);
  if (!value) return JS_EXCEPTION;
  return mutate(ctx, this_value, [&](PairList& list) { list.emplace_back(std::move(*name), std::move(*value)); });
}

JSValue params_delete(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  auto name = string_arg(ctx, argc, argv, 0);
  if (!name) return JS_EXCEPTION;
  auto value = optional_value_arg(ctx, argc, argv);
  if (!value) return JS_EXCEPTION;
  // Removes every match, not just the first: with a=1, a=2, a=2, b=3, `delete("a", "2")` leaves
  // a=1, b=3. The update steps run even if nothing matched, so a linked URL's query is still
  // rewritten in the serializer's form.
  return mutate(ctx, this_value,
                [&](PairList& list) { std::erase_if(list, [&](const Pair& p) { return matches(p, *name, *value); }); });
}

JSValue params_get(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  auto name = string_arg(ctx, argc, argv, 0);
  if (!name) return JS_EXCEPTION;
  auto record = record_of(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  // The first pair in list order wins when a name is repeated. An absent name gives null, which
  // differs from the empty string of a pair without a value.
  for (const Pair& p : (*record)->list)
    if (p.first == *name) return new_text(ctx, p.second);
  return JS_NULL;
}

JSValue params_get_all(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  auto name = string_arg(ctx, argc, argv, 0);
  if (!name) return JS_EXCEPTION;
  auto record = record_of(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  // Each string is held as soon as it is made, so an early return on a failure gives up the ones
  // already collected.
  std::vector<Held> values;
  for (const Pair& p : (*record)->list) {
    if (p.first != *name) continue;
    Held text(ctx, new_text(ctx, p.second));
    if (JS_IsException(text.get())) return JS_EXCEPTION;
    values.push_back(std::move(text));
  }
  // The strings are now copies of their own, so the list needn't stay borrowed while the array is
  // made. No match gives an array of no elements.
  record->release();
  return returned(array_from_values(ctx, std::move(values)));
}

JSValue params_has(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  auto name = string_arg(ctx, argc, argv, 0);
  if (!name) return JS_EXCEPTION;
  auto value = optional_value_arg(ctx, argc, argv);
  if (!value) return JS_EXCEPTION;
  auto record = record_of(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  const PairList& list = (*record)->list;
  return JS_NewBool(ctx, std::any_of(list.begin(), list.end(), [&](const Pair& p) { return matches(p, *name, *value); }));
}

// Overwrites the first pair of that name in place and drops the later ones, or appends when there
// is none. With a=1, b=2, a=3, `set("a", "9")` gives a=9, b=2.
JSValue params_set(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  auto name = string_arg(ctx, argc, argv, 0);
  if (!name) return JS_EXCEPTION;
  auto value = string_arg(ctx, argc, argv, 1);
  if (!value) return JS_EXCEPTION;
  return mutate(ctx, this_value, [&](PairList& list) {
    auto first = std::find_if(list.begin(), list.end(), [&](const Pair& p) { return p.first == *name; });
    if (first == list.end()) {
      // Moving the name is fine in this branch because it returns at once; the other branch still
      // compares against it after the value has been moved.
      list.emplace_back(std::move(*name), std::move(*value));
      return;
    }
    first->second = std::move(*value);
    // The search starts after `first`, otherwise the pair just updated would be removed too.
    list.erase(std::remove_if(std::next(first), list.end(), [&](const Pair& p) { return p.first == *name; }),
               list.end());
  });
}

JSValue params_sort(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  return mutate(ctx, this_value, [](PairList& list) {
    // UTF-8 byte order differs from UTF-16 code-unit order (U+10000 sorts
    // before U+FFFD in code units), so the names are compared as UTF-16.
    std::vector<std::pair<std::u16string, size_t>> keys;
    keys.reserve(list.size());
    // Each key carries its pair's position, so the conversion to UTF-16 is done once per name and
    // not in each comparison.
    for (size_t i = 0; i < list.size(); ++i) keys.emplace_back(core::to_utf16(list[i].first), i);
    // Stability keeps pairs of equal name in their former order: b=1, a=2, b=0 becomes a=2, b=1,
    // b=0.
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    PairList sorted;
    sorted.reserve(list.size());
    // Each position occurs once among the keys, so no pair is moved from twice.
    for (const auto& key : keys) sorted.push_back(std::move(list[key.second]));
    list = std::move(sorted);
  });
}

JSValue params_to_string(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  auto record = record_of(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  // The text has no leading "?", also when the list belongs to a URL.
  const std::string text = serialize_pairs((*record)->list);
  return new_text(ctx, text);
}

JSValue params_size(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  auto record = record_of(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  // Counts pairs, not distinct names: a=1, a=2 has size 2.
  return number_value(ctx, static_cast<double>((*record)->list.size()));
}

// Supplies the pair at a given index on demand. The borrow lives inside the lambda and ends when
// it returns, which leaves the callback free to change the list.
JSValue params_for_each(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  return returned(iteration::for_each_pair(
      ctx, this_value, arg(argc, argv, 0), arg(argc, argv, 1),
      [&](size_t index) -> JsResult<std::optional<iteration::ScriptPair>> {
        auto record = record_of(ctx, this_value);
        if (!record) return std::unexpected(record.error());
        // The length is checked anew for every index, since the list may have shrunk or grown.
        // Positions shift too: if a, b, c loses a while index 0 is being handled, index 1 is then
        // c, and b is passed over.
        if (index >= (*record)->list.size()) return std::nullopt;
        const Pair& pair = (*record)->list[index];
        Held value(ctx, new_text(ctx, pair.second));
        if (JS_IsException(value.get())) return std::unexpected(Pending{});
        return iteration::ScriptPair{pair.first, std::move(value)};
      }));
}

// A new snapshot iterator over the list, giving values of `kind`.
JSValue params_iterate(JSContext* ctx, JSValueConst this_value, iteration::Kind kind) {
  auto record = record_of(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  // The copy lets the borrow end before any script strings are made, and later changes to the list
  // don't reach the iterator.
  const PairList snapshot = clone_pairs((*record)->list);
  record->release();
  std::vector<iteration::ScriptPair> pairs;
  pairs.reserve(snapshot.size());
  for (const Pair& p : snapshot) {
    Held value(ctx, new_text(ctx, p.second));
    if (JS_IsException(value.get())) return JS_EXCEPTION;
    pairs.push_back({p.first, std::move(value)});
  }
  return returned(iteration::pair_iterator(ctx, pairs, kind));
}

// The kind is a template argument, so each instance is a plain function with the signature the
// method table takes.
template <iteration::Kind K>
JSValue iterate_entry(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  return params_iterate(ctx, this_value, K);
}

constexpr auto kEntries = iterate_entry<iteration::Kind::Entries>;

// The last number counts the required arguments: `delete` and `has` take an optional second one
// and so say 1. The array size must be kept in step with the rows; a size too large would compile
// and leave blank entries at the end.
constexpr std::array<MethodEntry, 13> kMethods = {{
    {MethodKind::Named, "append", params_append, 2},
    {MethodKind::Named, "delete", params_delete, 1},
    {MethodKind::Named, "get", params_get, 1},
    {MethodKind::Named, "getAll", params_get_all, 1},
    {MethodKind::Named, "has", params_has, 1},
    {MethodKind::Named, "set", params_set, 2},
    {MethodKind::Named, "sort", params_sort, 0},
    {MethodKind::Named, "toString", params_to_string, 0},
    {MethodKind::Named, "forEach", params_for_each, 1},
    {MethodKind::Named, "entries", kEntries, 0},
    {MethodKind::Named, "keys", iterate_entry<iteration::Kind::Keys>, 0},
    {MethodKind::Named, "values", iterate_entry<iteration::Kind::Values>, 0},
    {MethodKind::Iterator, nullptr, kEntries, 0},
}};
// A null setter makes the accessor read-only.
constexpr std::array<AccessorEntry, 1> kAccessors = {{
    {"size", params_size, nullptr},
}};

}  // namespace

PairList parse_pairs(std::optional<std::string_view> input) {
  if (!input) return {};
  std::string_view text = *input;
  if (text.starts_with('?')) text.remove_prefix(1);
  return core::parse_form_urlencoded(text);
}

std::string serialize_pairs(std::span<const Pair> pairs) { return core::serialize_form_urlencoded(pairs); }

PairList clone_pairs(std::span<const Pair> pairs) { return PairList(pairs.begin(), pairs.end()); }

JsResult<Borrowed<UrlSearchParamsRecord>> record_of(JSContext* ctx, JSValueConst value) {
  return brand_check<UrlSearchParamsRecord>(ctx, value, kClassName);
}

// The new record starts out without a URL; `new_url_object` sets the link afterwards for a list
// that belongs to one.
JsResult<Held> new_object(JSContext* ctx, JSValueConst new_target, PairList list) {
  return create_web_object(ctx, new_target, kUrlSearchParamsClass,
                           std::make_unique<UrlSearchParamsRecord>(std::move(list)));
}

JsResult<void> update_url(JSContext* ctx, JSValueConst params) {
  auto record = record_of(ctx, params);
  if (!record) return std::unexpected(record.error());
  // A free-standing list has nothing to update, and that counts as success.
  if (JS_IsUndefined((*record)->url.get())) return {};
  const std::string query = serialize_pairs((*record)->list);
  // Takes a reference of its own, so the URL object stays alive once the borrow of the params
  // record has ended.
  Held url = (*record)->url.clone();
  record->release();
  // Works on the URL's record and not through its `search` setter, which would parse the query
  // again and replace the list just changed. For the pairs a=1 and "b c"=2 the query becomes
  // "a=1&b+c=2".
  auto target = url::record_of(ctx, url.get());
  if (!target) return std::unexpected(target.error());
  // An empty serialization removes the query and its "?".
  (*target)->parsed.set_search(query);
  return {};
}

ClassMembers members() { return {kMethods, kAccessors, {}, {}, construct}; }

}  // namespace qel_js::web::url_search_params

namespace qel_js::web::url {
namespace {

namespace core = qel_core::url;
using core::Url;

JSValue new_text(JSContext* ctx, std::string_view text) { return JS_NewStringLen(ctx, text.data(), text.size()); }

struct UrlArguments {
  std::string input;
  // None when the argument is absent or undefined. An empty string is kept as a base, and then has
  // to parse as one.
  std::optional<std::string> base;
};

// Converts the input before the base, so script run by the conversions is run in argument order,
// and a failure on the input leaves the base unconverted.
JsResult<UrlArguments> read_url_arguments(JSContext* ctx, int argc, JSValueConst* argv) {
  UrlArguments out;
  auto input = value_to_string(ctx, arg(argc, argv, 0));
  if (!input) return std::unexpected(input.error());
  out.input = std::move(*input);
  if (argc >= 2 && !JS_IsUndefined(argv[1])) {
    auto base = value_to_string(ctx, argv[1]);
    if (!base) return std::unexpected(base.error());
    out.base = std::move(*base);
  }
  return out;
}

// A relative input such as "/x" parses only with a base. Callers look just at whether this
// succeeded, not at which error it gave.
std::expected<Url, core::UrlError> parse_arguments(const UrlArguments& a) {
  return a.base ? core::parse_with_base(a.input, *a.base) : core::parse(a.input);
}

// Leaves the exception pending on the context, so callers can ignore the result and return
// `JS_EXCEPTION`. For the input "/x" the message is "Invalid URL: /x".
Pending throw_invalid(JSContext* ctx, std::string_view input) {
  return throw_type_error(ctx, std::string(kInvalidUrl) + std::string(input));
}

JSValue construct(JSContext* ctx, JSValueConst new_target, int argc, JSValueConst* argv) noexcept {
  auto arguments = read_url_arguments(ctx, argc, argv);
  if (!arguments) return JS_EXCEPTION;
  auto parsed = parse_arguments(*arguments);
  if (!parsed) {
    throw_invalid(ctx, arguments->input);
    return JS_EXCEPTION;
  }
  return returned(new_url_object(ctx, new_target, std::move(*parsed)));
}

// Only a parse failure becomes false; an exception thrown while converting an argument still
// reaches the caller.
JSValue url_can_parse(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  auto arguments = read_url_arguments(ctx, argc, argv);
  if (!arguments) return JS_EXCEPTION;
  return JS_NewBool(ctx, parse_arguments(*arguments).has_value());
}

JSValue url_parse(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  auto arguments = read_url_arguments(ctx, argc, argv);
  if (!arguments) return JS_EXCEPTION;
  auto parsed = parse_arguments(*arguments);
  if (!parsed) return JS_NULL;
  // The receiver is ignored and no new.target is passed, so the object gets the class's own
  // prototype even when this is called through a subclass.
  return returned(new_url_object(ctx, JS_UNDEFINED, std::move(*parsed)));
}

template <std::string_view (Url::*Get)() const>
JSValue get_part(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  auto record = record_of(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  // The view points into the record's URL, so it is copied into a script string while the record
  // is still borrowed.
  return new_text(ctx, ((*record)->parsed.*Get)());
}

JSValue url_origin(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  auto record = record_of(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  const std::string origin = (*record)->parsed.origin().serialize();
  return new_text(ctx, origin);
}

JSValue url_search_params_getter(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  auto record = record_of(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  // The caller gets a reference of its own, and the record keeps the one it holds.
  return JS_DupValue(ctx, (*record)->search_params.get());
}

// A setter: the value converted before the borrow; `Sync` replaces the
// params' list afterwards.
template <void (Url::*Set)(std::string_view), bool Sync = false>
JSValue set_part(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  auto value = value_to_string(ctx, arg(argc, argv, 0));
  if (!value) return JS_EXCEPTION;
  // Borrowed only now, because the conversion above may have run script that used this URL.
  auto record = record_of(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  ((*record)->parsed.*Set)(*value);
  // Syncing borrows the URL's record again, so this borrow must end here. The core setter returns
  // nothing, so a value it doesn't accept raises no exception.
  record->release();
  if constexpr (Sync) return returned(sync_search_params(ctx, this_value));
  return JS_UNDEFINED;
}

JSValue url_set_href(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept {
  auto value = value_to_string(ctx, arg(argc, argv, 0));
  if (!value) return JS_EXCEPTION;
  auto record = record_of(ctx, this_value);
  if (!record) return JS_EXCEPTION;
  // Parsed into a separate result first: if that fails, the URL and its params stay as they were.
  auto parsed = core::parse(*value);
  if (!parsed) {
    record->release();
    throw_invalid(ctx, *value);
    return JS_EXCEPTION;
  }
  (*record)->parsed = std::move(*parsed);
  record->release();
  // The new URL may have another query or none, so the list is replaced in either case.
  return returned(sync_search_params(ctx, this_value));
}

constexpr auto kHref = get_part<&Url::href>;

constexpr std::array<MethodEntry, 2> kMethods = {{
    {MethodKind::Named, "toString", kHref, 0},
    {MethodKind::Named, "toJSON", kHref, 0},
}};
// Of the component setters only `search` asks for the sync, as the others don't touch the query;
// `href` does it in its own function. `origin` and `searchParams` have no setter.
constexpr std::array<AccessorEntry, 12> kAccessors = {{
    {"href", kHref, url_set_href},
    {"origin", url_origin, nullptr},
    {"protocol", get_part<&Url::protocol>, set_part<&Url::set_protocol>},
    {"username", get_part<&Url::username>, set_part<&Url::set_username>},
    {"password", get_part<&Url::password>, set_part<&Url::set_password>},
    {"host", get_part<&Url::host>, set_part<&Url::set_host>},
    {"hostname", get_part<&Url::hostname>, set_part<&Url::set_hostname>},
    {"port", get_part<&Url::port>, set_part<&Url::set_port>},
    {"pathname", get_part<&Url::pathname>, set_part<&Url::set_pathname>},
    {"search", get_part<&Url::search>, set_part<&Url::set_search, true>},
    {"searchParams", url_search_params_getter, nullptr},
    {"hash", get_part<&Url::hash>, set_part<&Url::set_hash>},
}};
constexpr std::array<StaticEntry, 4> kStatics = {{
    {"canParse", url_can_parse, 1},
    {"parse", url_parse, 1},
    {"createObjectURL", blob::create_object_url, 1},
    {"revokeObjectURL", blob::revoke_object_url, 1},
}};

}  // namespace

JsResult<Borrowed<UrlRecord>> record_of(JSContext* ctx, JSValueConst value) {
  return brand_check<UrlRecord>(ctx, value, kClassName);
}

// Builds the two linked objects in the order their references demand: the params object first,
// because the URL's record must hold it, then the URL object, and last the link back, which can't
// exist before the URL object does.
JsResult<Held> new_url_object(JSContext* ctx, JSValueConst new_target, Url parsed) {
  // The query's own pairs: a URL's query is parsed as it stands, so a
  // query that itself begins with "?" keeps it in its first name.
  url_search_params::PairList list;
  // Has to come before `parsed` is moved into the record below. A URL without a query gets an
  // empty list.
  if (auto query = parsed.query()) list = core::parse_form_urlencoded(*query);
  auto params = url_search_params::new_object(ctx, JS_UNDEFINED, std::move(list));
  if (!params) return std::unexpected(params.error());
  auto record = std::make_unique<UrlRecord>(std::move(parsed));
  record->search_params = params->clone();
  auto object = create_web_object(ctx, new_target, kUrlClass, std::move(record));
  if (!object) return std::unexpected(object.error());
  // Until this link is set the params count as free-standing, and `update_url` would leave the URL
  // alone.
  auto link = url_search_params::record_of(ctx, params->get());
  if (!link) return std::unexpected(link.error());
  (*link)->url = object->clone();
  return object;
}

JsResult<void> sync_search_params(JSContext* ctx, JSValueConst url) {
  auto record = record_of(ctx, url);
  if (!record) return std::unexpected(record.error());
  url_search_params::PairList list;
  // The pairs are parsed into a local list while the URL is borrowed, so that the borrow can end
  // before the params record is taken.
  if (auto query = (*record)->parsed.query()) list = core::parse_form_urlencoded(*query);
  Held params = (*record)->search_params.clone();
  record->release();
  // The list is assigned directly, without the update steps, so the query keeps the spelling it
  // was set with. After `search = "?a=%20b"` the pair is (a, " b") and the query still reads
  // "a=%20b"; writing it back would turn it into "a=+b".
  auto target = url_search_params::record_of(ctx, params.get());
  if (!target) return std::unexpected(target.error());
  (*target)->list = std::move(list);
  return {};
}

ClassMembers members() { return {kMethods, kAccessors, kStatics, {}, construct}; }

}  // namespace qel_js::web::url
