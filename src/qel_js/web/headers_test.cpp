/*
 * Tests the header code on two levels: direct calls for names, values and the combined views, and
 * scripts for whatever involves conversion, receivers or callbacks. A script case pairs source
 * text with the log it must leave, in which the arguments of one log call are joined by spaces,
 * separate records by a bar, and a caught exception shows its name and message. Many scripts push
 * markers from getters, toString or iterator methods, so the order of side effects is checked as
 * well as the result. The immutable list is made natively, since the script constructor creates
 * unguarded objects.
 */
#include "qel_js/web/headers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_js/web/script_cases.h"

namespace qel_js::web::headers {
namespace {

using testing::Case;

TEST(HeaderChecks, TokensAndValues) {
  // The second name holds every punctuation mark that is_token accepts. The non-ASCII letter is
  // written as its two UTF-8 bytes, neither of which is in an accepted range.
  const std::pair<std::string_view, bool> names[] = {
      {"Content-Type", true}, {"x!#$%&'*+-.^_`|~9", true}, {"", false},      {"a b", false},
      {"a:b", false},         {"caf\xC3\xA9", false},       {"a\"b", false},  {"(a)", false},
  };
  // The name is printed on failure, which tells the rows apart.
  for (const auto& [name, ok] : names) EXPECT_EQ(is_token(name), ok) << name;

  // Position decides for LF and CR: stripped at the ends, refused between other characters, while
  // an inner tab stays. Blank input expects an empty view, not none. The NUL row gives its length,
  // because the text would otherwise end at the NUL and test plain "a".
  const std::pair<std::string_view, std::optional<std::string_view>> values[] = {
      {" \t a b\t \r\n", "a b"},
      {"a\tb", "a\tb"},
      {"\x01x\x7F", "\x01x\x7F"},  // other controls stay
      {"", ""},
      {" \t ", ""},
      {"a\nb", std::nullopt},
      {"a\rb", std::nullopt},
      {std::string_view("a\0b", 3), std::nullopt},
      {"a\n", "a"},  // a trailing LF is stripped, not refused
  };
  for (const auto& [in, out] : values) EXPECT_EQ(normalize_value(in), out) << in;
}

TEST(HeaderViews, SortCombineAndKeepSetCookieApart) {
  // The namesakes are kept apart by other entries, so they can be joined only after sorting, and
  // their values show whether list order survives it.
  const HeaderList list = {{"b", "1"}, {"set-cookie", "s=1"}, {"a", "x"}, {"b", "2"},
                           {"set-cookie", "t=2"}, {"ab", "y"}, {"a", "z"}};
  // "ab" falls between "a" and "b" because names compare byte by byte and a prefix sorts first.
  // The joined "x, z" and "1, 2" follow list order, and the two cookies stay separate.
  EXPECT_EQ(sort_and_combine(list),
            (HeaderList{{"a", "x, z"}, {"ab", "y"}, {"b", "1, 2"}, {"set-cookie", "s=1"}, {"set-cookie", "t=2"}}));
  // The same cookies are joined here: the exception for their name belongs to the sorted view and
  // not to the lookup by name.
  EXPECT_EQ(combined_value(list, "set-cookie"), "s=1, t=2");
  // An absent name gives no value at all, which the script's `get` turns into null.
  EXPECT_EQ(combined_value(list, "c"), std::nullopt);
  EXPECT_FALSE(has_content_type(list));
  // Presence is what counts, so an empty value is enough.
  EXPECT_TRUE(has_content_type(HeaderList{{"content-type", ""}}));
  EXPECT_TRUE(sort_and_combine({}).empty());
}

class HeadersScriptTest : public testing::WebTest {};

// Covers the ways an init value is told apart and read: undefined adds nothing, null and
// primitives throw, a Headers object is copied, an iterable is read as pairs, and any other object
// as a record. A string is refused although it is iterable, because the object test comes first.
TEST_F(HeadersScriptTest, ConstructorForms) {
  // In the pair case the list becomes b=2, a=1, b=3, with the spaces around 2 trimmed, and is read
  // back as a=1 and b="2, 3". A Set serves as a pair as well as an array does, since any iterable
  // of two items will do. In the record case Z is stored as "z" and so sorts after "y", where its
  // upper-case byte would have come before it.
  const Case cases[] = {
      {"log([...new Headers()].length, [...new Headers({})].length, [...new Headers([])].length)", "0 0 0"},
      {"attempt(() => new Headers(null)); attempt(() => new Headers('a: b')); attempt(() => new Headers(5))",
       "throws TypeError: HeadersInit must be an object|throws TypeError: HeadersInit must be an object|"
       "throws TypeError: HeadersInit must be an object"},
      {"log(JSON.stringify([...new Headers([['B', ' 2 '], ['a', '1'], new Set(['b', '3'])])]))",
       "[[\"a\",\"1\"],[\"b\",\"2, 3\"]]"},
      {"log(JSON.stringify([...new Headers({Z: 1, 2: 'two', y: 'w'})]))", "[[\"2\",\"two\"],[\"y\",\"w\"],[\"z\",\"1\"]]"},
      // A Headers source is copied unchecked, whatever its guard.
      {"const a = new Headers({x: '1'}); const b = new Headers(a); b.append('x', '2');"
       " log(a.get('x'), b.get('x'), Object.getPrototypeOf(b) === Headers.prototype)",
       "1 1, 2 true"},
      {"attempt(() => new Headers([['a']])); attempt(() => new Headers([[1]].concat([['a', 'b', 'c']])))",
       "throws TypeError: Each header pair must have two items|throws TypeError: Each header pair must have two items"},
      {"attempt(() => new Headers([1]))", "throws TypeError: value is not iterable"},
      {"attempt(() => new Headers({[Symbol.iterator]: () => 1}))", "throws TypeError: iterator is not an object"},
      {"attempt(() => new Headers({[Symbol.iterator]: () => ({next: () => 1})}))",
       "throws TypeError: iterator result is not an object"},
      // A pair of three items is read to its end before it is refused, and
      // the outer iterator is closed.
      {"const seen = []; function* pair() { yield 'a'; yield 'b'; yield 'c'; seen.push('pair read'); }"
       " const outer = { [Symbol.iterator]() { const it = [pair()][Symbol.iterator]();"
       "   return { next: () => it.next(), return() { seen.push('outer closed'); return {}; } }; } };"
       " attempt(() => new Headers(outer)); log(seen)",
       "throws TypeError: Each header pair must have two items|pair read,outer closed"},
      // An item that is no ByteString closes the pair's iterator, then the
      // outer one.
      {"const seen = []; const closing = (items, tag) => ({ [Symbol.iterator]() { const it = items[Symbol.iterator]();"
       "   return { next: () => it.next(), return() { seen.push(tag); return {}; } }; } });"
       " attempt(() => new Headers(closing([closing(['a', '\\u0100'], 'pair')], 'outer'))); log(seen)",
       "throws TypeError: a header must be a ByteString|pair,outer"},
      // The whole sequence is read before any pair is added: a bad name in
      // the first pair is reported after a later pair's conversion ran.
      {"const seen = []; attempt(() => new Headers([['bad name', '1'], ['b', {toString() { seen.push('b'); return '2'; }}]]));"
       " log(seen)",
       "throws TypeError: Invalid header name: \"bad name\"|b"},
      // The record form reads every value before converting any.
      {"const seen = []; const o = {}; for (const k of ['a', 'b']) Object.defineProperty(o, k, {enumerable: true,"
       "  get() { seen.push('get ' + k); return {toString() { seen.push('str ' + k); return k; }}; }});"
       " new Headers(o); log(seen)",
       "get a,get b,str a,str b"},
      {"attempt(() => new Headers({'a b': '1'})); attempt(() => new Headers({a: '\\u0100'}))",
       "throws TypeError: Invalid header name: \"a b\"|throws TypeError: a header must be a ByteString"},
      {"class H extends Headers {} const h = new H([['a', '1']]); log(h instanceof H, h.get('a'), Headers.length)",
       "true 1 0"},
  };
  // The copy case also shows that the two lists are independent: appending to b leaves a at "1".
  check(cases);
}

// Checks that the list keeps entries apart until they are read, and that names are checked on
// reads as well as writes: `get` with "a b" and `has` with "" throw, and do not answer null or
// false.
TEST_F(HeadersScriptTest, ReadsCombineAndWritesCheck) {
  // The `set` case starts as a=1, b=2, a=3, c=4, a=5. Setting A to x overwrites the first entry
  // and drops the other two, and d, being new, goes to the end. In the case with U+00FF and U+0080
  // the stored text takes four bytes, yet the script reads back a length of 2. Calling `append`
  // without arguments stores undefined converted to text, as both name and value.
  const Case cases[] = {
      {"const h = new Headers(); h.append('A', '1'); h.append('a', '2');"
       " log(h.get('A'), h.has('a'), h.get('b'), JSON.stringify([...h]))",
       "1, 2 true null [[\"a\",\"1, 2\"]]"},
      {"const h = new Headers(); h.append('Set-Cookie', 'a=1'); h.append('set-cookie', 'b=2'); h.append('x', 'y');"
       " log(h.get('set-cookie')); log(JSON.stringify(h.getSetCookie()), JSON.stringify([...h.keys()]));"
       " log(JSON.stringify(new Headers().getSetCookie()))",
       "a=1, b=2|[\"a=1\",\"b=2\"] [\"set-cookie\",\"set-cookie\",\"x\"]|[]"},
      {"const h = new Headers([['c', '1'], ['A', '2'], ['b', '3'], ['ab', '4']]);"
       " log(JSON.stringify([...h.keys()]), JSON.stringify([...h.values()]))",
       "[\"a\",\"ab\",\"b\",\"c\"] [\"2\",\"4\",\"3\",\"1\"]"},
      // `set` keeps the first place and drops later namesakes.
      {"const h = new Headers([['a', '1'], ['b', '2'], ['a', '3'], ['c', '4'], ['A', '5']]); h.set('A', 'x');"
       " h.set('d', 'y'); const order = []; h.forEach((v, n) => order.push(n + '=' + v)); log(order,"
       " h.get('a'))",
       "a=x,b=2,c=4,d=y x"},
      {"const h = new Headers([['a', '1'], ['b', '2'], ['A', '3']]); h.delete('A'); log(JSON.stringify([...h]))",
       "[[\"b\",\"2\"]]"},
      {"attempt(() => new Headers().append(' x', 'v'))", "throws TypeError: Invalid header name: \" x\""},
      {"const h = new Headers(); h.append('x', ' \\t v \\t '); log(JSON.stringify(h.get('x')))", "\"v\""},
      {"const h = new Headers(); attempt(() => h.append('X-A', 'a\\nb')); attempt(() => h.set('x', '\\0'));"
       " attempt(() => h.append('caf\\u00e9', 'v')); attempt(() => h.get('a b')); attempt(() => h.has(''));"
       " attempt(() => h.delete('a:b'))",
       "throws TypeError: Invalid header value for \"X-A\"|throws TypeError: Invalid header value for \"x\"|"
       "throws TypeError: Invalid header name: \"caf\u00e9\"|throws TypeError: Invalid header name: \"a b\"|"
       "throws TypeError: Invalid header name: \"\"|throws TypeError: Invalid header name: \"a:b\""},
      // The ByteString check comes before every other.
      {"const h = new Headers(); attempt(() => h.append('bad name', '\\u0100')); attempt(() => h.get('\\u20ac'))",
       "throws TypeError: a header must be a ByteString|throws TypeError: a header must be a ByteString"},
      // Code points up to U+00FF are kept as their UTF-8 form.
      {"const h = new Headers({x: '\\u00ff\\u0080'}); log(h.get('x') === '\\u00ff\\u0080', h.get('x').length)", "true 2"},
      {"const h = new Headers(); h.append(); log(JSON.stringify([...h]))", "[[\"undefined\",\"undefined\"]]"},
      {"const m = ['append', 'delete', 'get', 'getSetCookie', 'has', 'set', 'forEach', 'entries', 'keys', 'values'];"
       " log(m.map((n) => Headers.prototype[n].length).join(''),"
       " Headers.prototype[Symbol.iterator] === Headers.prototype.entries || 'own', String(new Headers()))",
       "2110121000 own [object Headers]"},
  };
  // The digits in the last case are the `length` of each method, in the order of the array m.
  check(cases);
}

// Covers what depends on when the record is borrowed: wrong receivers, script code that re-enters
// the same object, and callbacks that change the list while it is being walked.
TEST_F(HeadersScriptTest, ReceiversReentryAndTheCallbackLoop) {
  // In the case that logs b twice, step 0 sees the view [b] and the callback adds a. Step 1 sees
  // [a, b], where index 1 is b again, and step 2 is past the end, so a is never visited. Adding c
  // instead extends the view behind b, and c is visited next. For `forEach` the callback is tested
  // before the receiver, so a plain object with the callback 5 reports the callback.
  const Case cases[] = {
      {"for (const m of ['append', 'get', 'getSetCookie', 'entries']) attempt(() => Headers.prototype[m].call({}, 'a', 'b'))",
       "throws TypeError: Illegal invocation: not a Headers|throws TypeError: Illegal invocation: not a Headers|"
       "throws TypeError: Illegal invocation: not a Headers|throws TypeError: Illegal invocation: not a Headers"},
      // Arguments are converted before the receiver is checked.
      {"const seen = []; attempt(() => Headers.prototype.get.call(new URLSearchParams(),"
       " {toString() { seen.push('name'); return 'a'; }})); log(seen)",
       "throws TypeError: Illegal invocation: not a Headers|name"},
      {"attempt(() => new Headers().forEach(5)); attempt(() => Headers.prototype.forEach.call({}, 5))",
       "throws TypeError: the callback is not a function|throws TypeError: the callback is not a function"},
      // The callback gets (value, name, headers) and thisArg, and sees the
      // changes it makes on the later steps.
      {"const h = new Headers({b: '1'}); const seen = []; const self = {};"
       " h.forEach(function (v, n, o) { seen.push(n + '=' + v + (o === h) + (this === self));"
       "   if (!h.has('c')) h.append('c', '2'); }, self); log(seen)",
       "b=1truetrue,c=2truetrue"},
      // The view is made afresh for every step: a name put before the one
      // visited shifts the list, so that one is visited again.
      {"const h = new Headers({b: '1'}); const seen = [];"
       " h.forEach((v, n) => { seen.push(n); if (!h.has('a')) h.append('a', '0'); }); log(seen)",
       "b,b"},
      {"const h = new Headers({a: '1'}); attempt(() => h.forEach(() => { throw new RangeError('stop'); }))",
       "throws RangeError: stop"},
      // An iterator is a snapshot.
      {"const h = new Headers({a: '1'}); const it = h.entries(); h.append('b', '2'); h.set('a', 'x');"
       " log(JSON.stringify([...it]), JSON.stringify(it.next()))",
       "[[\"a\",\"1\"]] {\"done\":true}"},
      // The conversion of an argument may call back into the same object:
      // the borrow starts only after it.
      {"const h = new Headers(); h.append({toString() { h.append('inner', '1'); return 'outer'; }}, 'v');"
       " log(JSON.stringify([...h.keys()]))",
       "[\"inner\",\"outer\"]"},
  };
  // The finished iterator logs just "done", because JSON leaves out a value that is undefined.
  check(cases);
}

// Shows that the guard stops the three writing methods, leaves reads alone and is not carried over
// to a copy.
TEST_F(HeadersScriptTest, AnImmutableListRefusesEveryWrite) {
  with("0", [&](JSContext* ctx, JSValueConst) {
    // The names are given in lower case because `create` stores the list unchecked. An undefined
    // new_target selects the class's own prototype.
    auto made = create(ctx, JS_UNDEFINED, {{"a", "1"}, {"set-cookie", "s"}}, Guard::Immutable);
    // A failed assertion returns from this lambda only, so the script checks below would still
    // run, without `fixed`.
    ASSERT_TRUE(made);
    // The global object comes back as an owned reference, which the holder frees.
    Held global(ctx, JS_GetGlobalObject(ctx));
    // JS_SetPropertyStr takes over the reference to the value, so it is released from its holder
    // and not freed twice.
    JS_SetPropertyStr(ctx, global.get(), "fixed", made->release());
  });
  // Deleting an absent name still throws, as the guard is tested before the search. The bad name
  // reports the name instead, because that check precedes the guard.
  EXPECT_EQ(logs("attempt(() => fixed.append('b', '2')); attempt(() => fixed.set('a', '2'));"
                 " attempt(() => fixed.delete('absent')); attempt(() => fixed.append('bad name', 'v'));"
                 " log(fixed.get('a'), fixed.has('set-cookie'), JSON.stringify([...new Headers(fixed)]))"),
            "throws TypeError: the headers are immutable|throws TypeError: the headers are immutable|"
            "throws TypeError: the headers are immutable|throws TypeError: Invalid header name: \"bad name\"|"
            "1 true [[\"a\",\"1\"],[\"set-cookie\",\"s\"]]");
  // A Headers object made from it may be changed again.
  EXPECT_EQ(logs("const c = new Headers(fixed); c.append('b', '2'); log(c.get('b'))"), "2");
}

}  // namespace
}  // namespace qel_js::web::headers
