/*
 * Gives script-visible iterators over pair lists and drives iterators that script supplies.
 * Outward, `pair_iterator` turns each pair into one value through `make_value`, and `new_iterator`
 * stores those values in a queue that `iterator_next` empties from the front. Inward,
 * `for_each_value` runs the protocol and hands each value to a C++ callback; `read_pair_sequence`
 * nests two such runs, one over the pairs and one over the items of a pair. Errors travel as
 * `std::unexpected` while the exception itself stays pending in the context, which is why
 * `close_iterator` must save and restore it.
 */
#include "qel_js/web/iteration.h"

#include <array>
#include <utility>

#include "qel_js/context/handles.h"
#include "qel_js/web/streams/readable.h"

namespace qel_js::web::iteration {
namespace {

// `done` is taken before the pop, so the last value still comes with done false: a queue of a, b
// answers a, b, and then done on the third call and on every later one.
JSValue iterator_next(JSContext* ctx, JSValueConst this_value, int, JSValueConst*) noexcept {
  auto record = brand_check<IteratorRecord>(ctx, this_value, kIteratorClassName);
  if (!record) return JS_EXCEPTION;
  Held value;
  const bool done = (*record)->values.empty();
  if (!done) {
    value = std::move((*record)->values.front());
    (*record)->values.pop_front();
  }
  // The borrow ends before the result object is built, so it does not span that call into the
  // engine.
  record->release();
  return returned(readable::iter_result(ctx, value.get(), done));
}

constexpr std::array<MethodEntry, 1> kIteratorMethods = {{
    {MethodKind::Named, "next", iterator_next, 0},
}};

}  // namespace

JsResult<Held> make_value(JSContext* ctx, std::string_view name, JSValueConst value, Kind kind) {
  // Values need no name string, so this path creates none.
  if (kind == Kind::Values) return Held::dup(ctx, value);
  Held text(ctx, JS_NewStringLen(ctx, name.data(), name.size()));
  if (JS_IsException(text.get())) return std::unexpected(Pending{});
  if (kind == Kind::Keys) return text;
  return array_from_values(ctx, held_list(std::move(text), Held::dup(ctx, value)));
}

JsResult<Held> new_iterator(JSContext* ctx, std::vector<Held> values) {
  // Move iterators hand the handles over to the queue without taking further references.
  std::deque<Held> queue(std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
  return create_web_object(ctx, JS_UNDEFINED, kIteratorClass, std::make_unique<IteratorRecord>(std::move(queue)));
}

ClassMembers iterator_members() { return {kIteratorMethods, {}, {}, {}, nullptr}; }

void close_iterator(JSContext* ctx, JSValueConst iterator) {
  // Expects an exception to be pending. It is taken out of the context first, so that `return` is
  // looked up and called with none pending.
  Held exception(ctx, JS_GetException(ctx));
  if (auto method = get_property(ctx, iterator, "return"); method && JS_IsFunction(ctx, method->get())) {
    (void)call_function(ctx, method->get(), iterator);
  }
  // Drops what the lookup or the call of `return` threw, so that the saved exception can go back
  // in its place.
  JS_FreeValue(ctx, JS_GetException(ctx));
  JS_Throw(ctx, exception.release());
}

JsResult<void> for_each_value(JSContext* ctx, JSValueConst iterable,
                              const std::function<JsResult<void>(JSValueConst value)>& each) {
  // Checked first because a property read on undefined or null would throw the engine's own
  // message in place of this one.
  if (JS_IsUndefined(iterable) || JS_IsNull(iterable)) return std::unexpected(throw_type_error(ctx, kNotIterable));
  JSAtom atom = symbol_atom(ctx, "iterator");
  if (atom == JS_ATOM_NULL) return std::unexpected(throw_type_error(ctx, kNotIterable));
  Held method(ctx, JS_GetProperty(ctx, iterable, atom));
  JS_FreeAtom(ctx, atom);
  if (JS_IsException(method.get())) return std::unexpected(Pending{});
  if (!JS_IsFunction(ctx, method.get())) return std::unexpected(throw_type_error(ctx, kNotIterable));
  auto iterator = call_function(ctx, method.get(), iterable);
  if (!iterator) return std::unexpected(iterator.error());
  if (!JS_IsObject(iterator->get())) return std::unexpected(throw_type_error(ctx, kIteratorNotObject));
  // Script that replaces `next` during the loop does not change which function is called.
  auto next = get_property(ctx, iterator->get(), "next");
  if (!next) return std::unexpected(next.error());
  for (;;) {
    auto result = call_function(ctx, next->get(), iterator->get());
    if (!result) return std::unexpected(result.error());
    if (!JS_IsObject(result->get())) return std::unexpected(throw_type_error(ctx, kResultNotObject));
    auto done = get_property(ctx, result->get(), "done");
    if (!done) return std::unexpected(done.error());
    // `JS_ToBool` gives -1 for an exception, 0 for false and 1 for true.
    const int finished = JS_ToBool(ctx, done->get());
    if (finished < 0) return std::unexpected(Pending{});
    // Returns before `value` is read, so the value a generator returns at its end is not passed to
    // `each`.
    if (finished == 1) return {};
    auto value = get_property(ctx, result->get(), "value");
    if (!value) return std::unexpected(value.error());
    // `each` must leave its exception pending when it fails, since `close_iterator` saves that
    // exception and throws it again.
    if (auto handled = each(value->get()); !handled) {
      close_iterator(ctx, iterator->get());
      return std::unexpected(handled.error());
    }
  }
}

JsResult<std::vector<StringPair>> read_pair_sequence(JSContext* ctx, JSValueConst iterable, ItemConversion convert,
                                                     std::string_view wrong_length) {
  std::vector<StringPair> pairs;
  auto read = for_each_value(ctx, iterable, [&](JSValueConst pair) -> JsResult<void> {
    // A fresh list for each pair; the items of one pair do not reach the next.
    std::vector<std::string> items;
    auto items_read = for_each_value(ctx, pair, [&](JSValueConst item) -> JsResult<void> {
      auto text = convert(ctx, item);
      if (!text) return std::unexpected(text.error());
      items.push_back(std::move(*text));
      return {};
    });
    if (!items_read) return std::unexpected(items_read.error());
    // For ["a", "b", "c"] all three items are converted before this throws. The error leaves the
    // outer callback, so the outer `for_each_value` closes its iterator.
    if (items.size() != 2) return std::unexpected(throw_type_error(ctx, wrong_length));
    pairs.emplace_back(std::move(items[0]), std::move(items[1]));
    return {};
  });
  if (!read) return std::unexpected(read.error());
  return pairs;
}

JsResult<Held> pair_iterator(JSContext* ctx, std::span<const ScriptPair> pairs, Kind kind) {
  std::vector<Held> values;
  values.reserve(pairs.size());
  for (const ScriptPair& pair : pairs) {
    auto made = make_value(ctx, pair.name, pair.value.get(), kind);
    // The values made so far are freed with the vector.
    if (!made) return std::unexpected(made.error());
    values.push_back(std::move(*made));
  }
  return new_iterator(ctx, std::move(values));
}

JsResult<void> for_each_pair(JSContext* ctx, JSValueConst owner, JSValueConst callback, JSValueConst this_arg,
                             const std::function<JsResult<std::optional<ScriptPair>>(size_t index)>& at) {
  if (!JS_IsFunction(ctx, callback)) return std::unexpected(throw_type_error(ctx, kCallbackNotFunction));
  // No length is fixed beforehand, so pairs appended by the callback are visited too. If the
  // callback deletes a from a, b, c at index 0, index 1 is then c and b is skipped.
  for (size_t index = 0;; ++index) {
    auto pair = at(index);
    if (!pair) return std::unexpected(pair.error());
    if (!*pair) return {};
    Held name(ctx, JS_NewStringLen(ctx, (*pair)->name.data(), (*pair)->name.size()));
    if (JS_IsException(name.get())) return std::unexpected(Pending{});
    // The arguments are borrowed: `pair` and `name` keep them alive through the call even if the
    // callback removes the pair from the list.
    const std::array<JSValueConst, 3> args = {(*pair)->value.get(), name.get(), owner};
    auto called = call_function(ctx, callback, this_arg, args);
    if (!called) return std::unexpected(called.error());
  }
}

}  // namespace qel_js::web::iteration
