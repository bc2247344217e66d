/*
 * Drives `__qel_import` from scripts in a host context and plays the loader's other half from C++.
 * An import queues the ids it lacks, `requested()` takes that queue, and `deliver` or a direct
 * `chunk_result` call answers with a source or a failure text. Outcomes are pushed to the script
 * array `log`, so its order shows the order in which promise callbacks ran.
 */
#include "qel_js/modules/chunks.h"

#include <gtest/gtest.h>

#include "qel_js/context/state.h"
#include "qel_js/test_support.h"

namespace qel_js::modules::chunks {
namespace {

using modules::loader::ChunkSource;

TEST(ChunkIds, Validity) {
  for (const char* id : {"a.js", "chunk-12.js", "x.y.js", "é.js"}) EXPECT_TRUE(is_valid_chunk_id(id)) << id;
  // Refused are an empty stem, a leading dot, path separators, a colon, URL characters (`?`, `#`,
  // `%`) and control characters, including U+0085, which UTF-8 spells as the two bytes C2 85.
  for (const char* id : {".js", "a/b.js", ".hidden.js", "x.mjs", "x.js?v=1", "a\\b.js", "c:d.js", "a#.js", "50%.js",
                         "a\x01.js", "a\xC2\x85.js", "a\x7f.js"})
    EXPECT_FALSE(is_valid_chunk_id(id)) << id;
}

class ChunkImportTest : public testing::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    modules::loader::install(JS_GetRuntime(context()));
    run("globalThis.log = [];");
  }
  void TearDown() override {
    if (context() != nullptr) modules::loader::uninstall(JS_GetRuntime(context()));
  }
  std::vector<std::string> requested() {
    std::vector<std::string> out;
    host::enter_lock_only(host(), [&](JSContext* ctx) { out = take_requested(ctx); });
    return out;
  }
  void deliver(const std::string& id, const std::string& source) {
    chunk_result(host(), id, ChunkSource{ChunkSource::Kind::Source, source});
  }
  std::string log() { return eval_string("log.join('|')"); }
};

TEST_F(ChunkImportTest, TwoImportsOfAMissingChunkRequestItOnceAndStartInOrder) {
  run("__qel_import('a.js').then(m => log.push('first ' + m.v));"
      "__qel_import('a.js').then(m => log.push('second ' + m.v));");
  EXPECT_EQ(requested(), std::vector<std::string>{"a.js"});
  EXPECT_EQ(log(), "");
  deliver("a.js", "export const v = 1;");
  EXPECT_EQ(log(), "first 1|second 1");
  // Loaded now: a later import requests nothing and starts at once.
  run("__qel_import('a.js').then(m => log.push('again ' + m.v));");
  EXPECT_TRUE(requested().empty());
  EXPECT_EQ(log(), "first 1|second 1|again 1");
  // Delivering a loaded chunk changes nothing.
  deliver("a.js", "export const v = 2;");
  // The module still gives v = 1, although the second delivery said 2.
  run("__qel_import('a.js').then(m => log.push('still ' + m.v));");
  EXPECT_EQ(log(), "first 1|second 1|again 1|still 1");
}

TEST_F(ChunkImportTest, AnImportWaitsForAllItsChunksAndFailsWithTheFirstFailure) {
  run("__qel_import('a.js', ['b.js']).then(() => log.push('loaded'), e => log.push(e.name + ': ' + e.message));"
      "__qel_import('b.js').catch(e => log.push(e.message));");
  EXPECT_EQ(requested(), (std::vector<std::string>{"a.js", "b.js"}));
  deliver("a.js", "export const v = 1;");
  // `a.js` has arrived, but the first import also listed `b.js`, so it stays pending.
  EXPECT_EQ(log(), "");
  chunk_result(host(), "b.js", std::string("the disk is gone"));
  EXPECT_EQ(log(),
            "TypeError: could not load chunk 'b.js' (for 'a.js'): the disk is gone|could not load chunk 'b.js': the "
            "disk is gone");
}

TEST_F(ChunkImportTest, InvalidIdsRejectAndArgumentErrorsThrow) {
  // The two bad lists reject, and rejection callbacks run as jobs after the script, while the two
  // `catch` blocks log at once. The thrown messages therefore come first. The string 'ab' is
  // iterable and is walked as 'a' then 'b', so the refused id is 'a'.
  run("__qel_import('a.js', ['x.mjs']).catch(e => log.push(e.message));"
      "__qel_import('a.js', 'ab').catch(e => log.push(e.message));"
      "try { __qel_import('a.js', 5) } catch (e) { log.push(e.message) }"
      "try { __qel_import({ toString() { throw new Error('no text') } }) } catch (e) { log.push(e.message) }");
  EXPECT_EQ(log(),
            "value is not iterable|no text|'x.mjs' is not a chunk of this app|'a' is not a chunk of this app");
  EXPECT_TRUE(requested().empty());
}

TEST_F(ChunkImportTest, AChunkThatDoesNotCompileRejectsAndIsRequestedAgain) {
  run("__qel_import('bad.js').catch(e => log.push(e.name));");
  EXPECT_EQ(requested(), std::vector<std::string>{"bad.js"});
  deliver("bad.js", "export const = ;");
  EXPECT_EQ(log(), "SyntaxError");
  // A failed compile leaves nothing loaded, so the same id is queued again.
  run("__qel_import('bad.js').catch(() => {});");
  EXPECT_EQ(requested(), std::vector<std::string>{"bad.js"});
}

}  // namespace
}  // namespace qel_js::modules::chunks
