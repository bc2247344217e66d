/*
 * Runs small scripts against the FormData class on a host with a fixed clock and compares what
 * they log with the expected text. The cases cover how values become entries, how the list methods
 * treat repeated and missing names, and that held Files survive a garbage collection. In the
 * expected text the output of each `attempt` or `log` call is separated by "|", and the arguments
 * of one `log` call by a space.
 */
#include "qel_js/web/form_data.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "qel_js/web/script_cases.h"
#include "qel_util/clock.h"

namespace qel_js::web::form_data {
namespace {

using testing::Case;
using namespace std::chrono_literals;

// A host on a manual clock whose wall time is 1,700,000,000,123.6 ms: new
// Files made from Blobs take its whole milliseconds.
class FormDataTest : public testing::WebTest {
 protected:
  // The host takes a pointer to the fixture's clock, so the option must be set before start is
  // called.
  void SetUp() override {
    host::HostOptions options;
    options.clock = &clock;
    start(options);
  }
  // `clock` is a member of this class and is destroyed before the members of the base class. The
  // host is reset here, while the clock it points to still exists.
  void TearDown() override { reset_host(); }
  // The extra 600 microseconds are there to tell truncation from rounding: the cases expect a time
  // ending in 123, and rounding would give 124.
  qel_util::ManualClock clock{qel_util::Instant{}, qel_util::SystemTime{1'700'000'000'123'600us}};
};

// Pins the conversion rules of entry_value and the argument checks of `append` and `set`. The last
// two results of the case with refused calls are both false, which shows that a call that throws
// leaves no entry behind.
TEST_F(FormDataTest, EntryValues) {
  const Case cases[] = {
      // A Blob becomes a File named "blob" (or by the file name) with the
      // clock's time; a File is kept as the same object.
      {"const fd = new FormData(); const b = new Blob(['abc'], {type: 'text/x'}); fd.append('a', b); fd.append('b', b, 'x.txt');"
       " const a = fd.get('a'); const x = fd.get('b');"
       " log(a instanceof File, a.name, a.lastModified, a.type, a.size, x.name, x === fd.get('b'), await x.text())",
       "true blob 1700000000123 text/x 3 x.txt true abc"},
      {"const fd = new FormData(); const f = new File(['z'], 'f.bin', {lastModified: 42}); fd.append('f', f);"
       " fd.append('g', f, 'renamed'); const g = fd.get('g');"
       " log(fd.get('f') === f, g === f, g.name, g.lastModified, await g.text())",
       "true false renamed 42 z"},
      {"const fd = new FormData(); fd.append('n', 5); fd.append('u', 'v', undefined); fd.append('o', {toString: () => 'obj'});"
       " log(JSON.stringify([...fd]))",
       "[[\"n\",\"5\"],[\"u\",\"v\"],[\"o\",\"obj\"]]"},
      {"const fd = new FormData(); attempt(() => fd.append('s', 'v', 'name')); attempt(() => fd.set('s', 1, null));"
       " attempt(() => fd.append('a')); attempt(() => fd.set()); log(fd.has('s'), fd.has('a'))",
       "throws TypeError: a filename needs a Blob value|throws TypeError: a filename needs a Blob value|"
       "throws TypeError: a name and a value are required|throws TypeError: a name and a value are required|"
       "false false"},
      {"attempt(() => new FormData({})); attempt(() => new FormData(null)); log(new FormData(undefined).has('x'))",
       "throws TypeError: FormData has no form elements here|throws TypeError: FormData has no form elements here|false"},
      // The name is converted before the value.
      {"const seen = []; new FormData().append({toString() { seen.push('name'); return 'n'; }},"
       " {toString() { seen.push('value'); return 'v'; }}); log(seen)",
       "name,value"},
      {"attempt(() => new FormData().append('a', Symbol()))", "throws TypeError: cannot convert symbol to string"},
  };
  // The asynchronous check is needed because some of these scripts await a File's `text()`.
  check_async(cases);
}

// Pins lookup, replacement, removal and iteration. Names differ by letter case, so "a" and "A" are
// separate entries. In the iterator case `it` is made when the list holds only "a" and therefore
// yields "1" alone, while forEach also reaches "b", and the "c" that its own callback appends.
TEST_F(FormDataTest, ListMethods) {
  const Case cases[] = {
      {"const fd = new FormData(); fd.append('a', '1'); fd.append('b', '2'); fd.append('a', '3'); fd.append('A', '4');"
       " log(fd.get('a'), fd.getAll('a'), fd.get('A'), fd.get('c'), JSON.stringify(fd.getAll('c')), fd.has('A'))",
       "1 1,3 4 null [] true"},
      // `set` keeps the first place and drops later namesakes.
      {"const fd = new FormData(); fd.append('a', '1'); fd.append('b', '2'); fd.append('a', '3'); fd.set('a', 'x');"
       " fd.set('c', 'y'); log(JSON.stringify([...fd]))",
       "[[\"a\",\"x\"],[\"b\",\"2\"],[\"c\",\"y\"]]"},
      {"const fd = new FormData(); fd.append('a', '1'); fd.append('b', '2'); fd.append('a', '3'); fd.delete('a');"
       " fd.delete('zz'); log(JSON.stringify([...fd.keys()]))",
       "[\"b\"]"},
      {"const fd = new FormData(); fd.append('undefined', 'u'); log(fd.get(), fd.has(), fd.getAll().length)", "u true 1"},
      // Arguments are converted before the receiver is checked.
      {"const seen = []; attempt(() => FormData.prototype.get.call(new Headers(), {toString() { seen.push('n'); return 'a'; }}));"
       " log(seen)",
       "throws TypeError: Illegal invocation: not a FormData|n"},
      {"attempt(() => FormData.prototype.forEach.call({}, 1)); attempt(() => FormData.prototype.forEach.call({}, () => {}))",
       "throws TypeError: the callback is not a function|throws TypeError: Illegal invocation: not a FormData"},
      // A snapshot iterator against the live forEach.
      {"const fd = new FormData(); fd.append('a', '1'); const it = fd.values(); fd.append('b', '2');"
       " const seen = []; fd.forEach(function (v, n, o) { seen.push(n + v + (o === fd) + this.t);"
       "   if (n === 'a') fd.append('c', '3'); }, {t: '!'});"
       " log(JSON.stringify([...it]), seen, JSON.stringify(new FormData().entries().next()))",
       "[\"1\"] a1true!,b2true!,c3true! {\"done\":true}"},
      {"const fd = new FormData(); const f = new File([], 'e'); fd.append('f', f); const [[n, v]] = fd;"
       " log(n, v === f, FormData.length, fd.append.length, fd.set.length, String(fd))",
       "f true 0 2 2 [object FormData]"},
      // The iterator method is the very `entries` function.
      {"const p = FormData.prototype; const d = Object.getOwnPropertyDescriptor(p, Symbol.iterator);"
       " log(p[Symbol.iterator] === p.entries, p.entries.name, d.writable, d.enumerable, d.configurable)",
       "true entries true false true"},
  };
  // None of these scripts awaits anything, so the plain check is enough.
  check(cases);
}

// The entries hold their Files across a collection.
TEST_F(FormDataTest, HeldFilesSurviveACollection) {
  // The object is kept on globalThis so that the later scripts can reach it. The File is made
  // inside `append` and no script variable refers to it, so the entry list is its only holder.
  EXPECT_EQ(logs("globalThis.kept = new FormData(); kept.append('f', new Blob(['held']), 'h.txt');"), "");
  // The script "0" does nothing; it only serves to reach the context, whose runtime is then made
  // to run a full collection.
  with("0", [](JSContext* ctx, JSValueConst) { JS_RunGC(JS_GetRuntime(ctx)); });
  // Reading both the name and the bytes shows that the File and its data are still intact after
  // the collection.
  EXPECT_EQ(async_logs("log(kept.get('f').name, await kept.get('f').text())"), "h.txt held");
}

}  // namespace
}  // namespace qel_js::web::form_data
