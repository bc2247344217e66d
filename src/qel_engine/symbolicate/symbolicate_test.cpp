/*
 * Follows a source map from its JSON text to rewritten error text: first the tables build_index
 * makes, then resolve's lookups in them, then symbolicate over whole strings, with maps given as
 * text or as files. The hand-written cases lean on one small map that has two segments on one
 * column, a segment without a source and a line without segments. symbolicate changes the entries
 * it is given, turning an unread map into an index or Absent, so the loading tests inspect the
 * variant after the call, and the order of calls on one vector matters.
 */
#include "qel_engine/symbolicate/symbolicate.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <memory>

#include "qel_engine/testing/temp_dir.h"
#include "testing/capturing_logger.h"

namespace qel_engine::symbolicate {
namespace {

// Line 1 (1-based, as the engine prints): segments at columns 4 (twice:
// src/App.tsx:2:2, then a.ts:2:2), 5 (a.ts:2:2), 11 (no source) and 735
// (src/App.tsx:42:7). Line 2 has none. Line 3: columns 1 (b.ts:1:1) and 5
// (src/App.tsx:5:2).
constexpr std::string_view kMap =
    R"({"version":3,"sources":["./src/App.tsx","a.ts","b.ts"],"names":[],)"
    R"("mappings":"GACC,ACAA,CAAA,M,otBDwCK;;AEzCN,IFIC"})";

// The entry owns its own copy of the text. The pointee has to be const, since MapText::shared
// deduces its type from a shared_ptr<const Bytes>.
MapSource text_of(std::string_view text) { return MapText::shared(std::make_shared<const std::string>(text)); }

std::vector<ScriptMapEntry> bundle_entries(std::string_view map = kMap) { return {entry_for("bundle.js", text_of(map))}; }

// Trimming steps over whole "./" pairs from the front only: "././a.ts" loses four bytes, while
// ".//a.ts" loses two and stops at the second slash.
TEST(SymbolicateIndex, TrimsLeadingCurrentDirectoryRuns) {
  struct Case {
    const char* source;
    const char* printed;
  };
  const Case cases[] = {{"./src/app.ts", "src/app.ts"}, {"././a.ts", "a.ts"}, {".//a.ts", "/a.ts"},
                        {"../a.ts", "../a.ts"},         {"src/./a.ts", "src/./a.ts"}, {"././", ""}};
  for (const Case& c : cases) {
    const std::string map = std::string(R"({"version":3,"sources":[")") + c.source + R"("],"mappings":"AAAA"})";
    const std::optional<SourceMapIndex> index = build_index(map);
    ASSERT_TRUE(index) << c.source;
    EXPECT_EQ(index->sources, std::vector<std::string>{c.printed});
  }
}

TEST(SymbolicateIndex, SlotsEveryLineUpToTheLastSegment) {
  const std::optional<SourceMapIndex> index = build_index(kMap);
  ASSERT_TRUE(index);
  using Range = std::pair<uint32_t, uint32_t>;
  EXPECT_EQ(index->lines, (std::vector<Range>{{0, 5}, {0, 0}, {5, 7}}));
  // "A" is one segment without a source, so it gets a slot even though the source list is empty.
  // With ";;" there are lines but no segments, hence no slots, and resolve finds each line out of
  // range.
  EXPECT_FALSE(build_index(R"({"version":3,"sources":[],"mappings":"A,"})")->lines.empty());
  EXPECT_TRUE(build_index(R"({"version":3,"sources":[],"mappings":";;"})")->lines.empty());
  EXPECT_FALSE(build_index(R"({"version":2,"sources":[],"mappings":""})"));
}

// Columns go in 1-based and are searched 0-based. For 1:4 the search looks for column 3 among 3,
// 3, 4, 10, 734, lands on the second 3 and walks back to the first. For 1:12 it looks for 11 and
// takes the segment at 10, which has no source, so there is no result rather than a fall back to
// a.ts.
TEST(SymbolicateResolve, TakesTheExactOrLastEarlierSegmentOfTheLine) {
  const std::optional<SourceMapIndex> index = build_index(kMap);
  ASSERT_TRUE(index);
  struct Case {
    uint32_t line;
    uint32_t column;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {1, 735, "src/App.tsx:42:7"},
      // Between segments: the earlier one.
      {1, 800, "src/App.tsx:42:7"},
      // Two segments on the column: the first of them.
      {1, 4, "src/App.tsx:2:2"},
      {1, 5, "a.ts:2:2"},
      // Before the line's first segment.
      {1, 2, std::nullopt},
      // A segment without a source wins over the earlier ones.
      {1, 11, std::nullopt},
      {1, 12, std::nullopt},
      {2, 1, std::nullopt},
      {3, 4, "b.ts:1:1"},
      {3, 1, "b.ts:1:1"},
      {3, 5, "src/App.tsx:5:2"},
      {4, 5, std::nullopt},
      {4294967295u, 4294967295u, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<SourcePosition> got = resolve(*index, c.line, c.column);
    // Stays empty when nothing resolves, so one comparison covers both the found and the not-found
    // cases.
    std::optional<std::string> printed;
    if (got) printed = std::string(got->source) + ":" + std::to_string(got->line) + ":" + std::to_string(got->column);
    EXPECT_EQ(printed, c.expected) << c.line << ":" << c.column;
  }
}

// `map` is an index into kReferenceMaps. An empty `expected` means the position does not resolve
// and the frame must come back unchanged.
struct ReferenceCase {
  size_t map;
  uint32_t line;
  uint32_t column;
  std::string_view expected;
};
#include "qel_engine/symbolicate/testdata/reference_positions.inc"

// Positions in generated maps, resolved as a reference reader resolves
// them (recorded by testdata/record_positions.mjs), through the text path.
TEST(SymbolicateResolve, AgreesWithTheReferenceOnGeneratedMaps) {
  // One entry vector per map, kept across the cases, so each map is decoded at its first case and
  // reused by the later ones.
  std::vector<std::vector<ScriptMapEntry>> entries;
  for (std::string_view map : kReferenceMaps) entries.push_back(bundle_entries(map));
  for (const ReferenceCase& c : kReferenceCases) {
    const std::string frame = fmt::format("at f (bundle.js:{}:{})", c.line, c.column);
    const std::string expected = c.expected.empty() ? frame : fmt::format("at f ({})", c.expected);
    EXPECT_EQ(symbolicate(entries[c.map], frame), expected) << "map " << c.map;
  }
  // An entry leaves its unread state only when a text names it, so this also requires at least one
  // case for each map.
  for (const std::vector<ScriptMapEntry>& loaded : entries) {
    EXPECT_TRUE(std::holds_alternative<SourceMapIndex>(loaded[0].map)) << "every generated map is accepted";
  }
}

// A rejected candidate is copied as it stands and the search resumes right after the name. After a
// rewrite it resumes behind the column's digits, and the check for an embedding character does not
// look back past that point: in "bundle.js:1:736bundle.js:3:5" the 6 belongs to the first
// position, so the second is rewritten too.
TEST(SymbolicateText, RewritesOnlyWholePositionsOfRegisteredNames) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // The byte escapes before "bundle" stand in literals of their own because b is a hex digit and
  // would be read as part of the escape.
  const Case cases[] = {
      {"Error: x\n    at f (bundle.js:1:735)\n    at native", "Error: x\n    at f (src/App.tsx:42:7)\n    at native"},
      {"at /assets/bundle.js:3:5 end", "at /assets/src/App.tsx:5:2 end"},
      {"mybundle.js:3:5", "mybundle.js:3:5"},
      {"7bundle.js:3:5", "7bundle.js:3:5"},
      {"_bundle.js:3:5 -bundle.js:3:5 .bundle.js:3:5", "_bundle.js:3:5 -bundle.js:3:5 .bundle.js:3:5"},
      // A non-ASCII letter or digit before the name embeds it too; a
      // symbol does not.
      {"\xC3\xA9" "bundle.js:3:5 \xD9\xA3" "bundle.js:3:5 \xE2\x86\x92" "bundle.js:3:5",
       "\xC3\xA9" "bundle.js:3:5 \xD9\xA3" "bundle.js:3:5 \xE2\x86\x92" "src/App.tsx:5:2"},
      {"bundle.js:12", "bundle.js:12"},
      {"bundle.js:12:", "bundle.js:12:"},
      {"bundle.js::5", "bundle.js::5"},
      {"bundle.js:4294967296:5 bundle.js:3:4294967296", "bundle.js:4294967296:5 bundle.js:3:4294967296"},
      {"bundle.js:0003:05", "src/App.tsx:5:2"},
      // 0 counts as 1.
      {"bundle.js:3:0", "b.ts:1:1"},
      {"bundle.js:0:0", "bundle.js:0:0"},
      {"bundle.js:0:736", "src/App.tsx:42:7"},
      {"bundle.js:3:5:9", "src/App.tsx:5:2:9"},
      {"bundle.js:1:736bundle.js:3:5", "src/App.tsx:42:7src/App.tsx:5:2"},
      // An unresolved position stays as it stood and the search goes on.
      {"bundle.js:2:1 bundle.js:3:5", "bundle.js:2:1 src/App.tsx:5:2"},
      // The name (with its colon) follows a letter here: embedded.
      {"bundle.jsbundle.js:3:5", "bundle.jsbundle.js:3:5"},
      {"other.js:3:5", "other.js:3:5"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::vector<ScriptMapEntry> entries = bundle_entries();
    EXPECT_EQ(symbolicate(entries, c.text), c.expected) << c.text;
  }
}

TEST(SymbolicateText, WithoutEntriesTheTextComesBackByteForByte) {
  std::vector<ScriptMapEntry> none;
  // The explicit length keeps the bytes from the NUL on, where a plain literal would end the
  // string.
  const std::string text("at f (bundle.js:1:735)\0\xFF tail", 27);
  EXPECT_EQ(symbolicate(none, text), text);
}

TEST(SymbolicateText, ALaterEntryOfTheSameNameGetsWhatTheFirstLeaves) {
  // The second map knows line 2, which the first leaves unmapped.
  std::vector<ScriptMapEntry> entries = bundle_entries();
  entries.push_back(entry_for("bundle.js", text_of(R"({"version":3,"sources":["late.ts"],"mappings":";AAEE"})")));
  EXPECT_EQ(symbolicate(entries, "bundle.js:3:5 bundle.js:2:9"), "src/App.tsx:5:2 late.ts:3:3");
  // The second map is read only because "bundle.js:" is still in the text after the first pass.
  EXPECT_TRUE(std::holds_alternative<SourceMapIndex>(entries[1].map));
}

TEST(SymbolicateText, MapsAreLoadedOnceAndOnlyForNamedScripts) {
  qel_engine::testing::TempDir dir;
  const std::filesystem::path good = dir.path() / "bundle.js.map";
  // The temporary stream closes at the end of the statement, so the contents are on file before
  // symbolicate reads them.
  std::ofstream(good) << kMap;
  const std::filesystem::path never = dir.path() / "never.map";
  std::ofstream(never) << kMap;

  std::vector<ScriptMapEntry> entries{entry_for("bundle.js", good), entry_for("chunk.js", never)};
  EXPECT_EQ(symbolicate(entries, "at bundle.js:1:735"), "at src/App.tsx:42:7");
  ASSERT_TRUE(std::holds_alternative<SourceMapIndex>(entries[0].map));
  EXPECT_TRUE(std::holds_alternative<std::filesystem::path>(entries[1].map)) << "chunk.js was never named";
  // Loaded for good: the file may go.
  std::filesystem::remove(good);
  EXPECT_EQ(symbolicate(entries, "bundle.js:3:5"), "src/App.tsx:5:2");
  // A map the engine was given but no text names stays unread even when
  // its file is gone.
  std::filesystem::remove(never);
  EXPECT_EQ(symbolicate(entries, "at x"), "at x");
  EXPECT_TRUE(std::holds_alternative<std::filesystem::path>(entries[1].map));
}

// load puts Absent in the entry before it tries anything and replaces it only with a finished
// index, so each way of failing ends in the same state.
TEST(SymbolicateText, UnusableMapsLeavePositionsAndAreNotTriedAgain) {
  qel_engine::testing::TempDir dir;
  const std::filesystem::path empty = dir.path() / "empty.map";
  std::ofstream(empty) << "";
  const std::filesystem::path latin1 = dir.path() / "latin1.map";
  std::ofstream(latin1) << R"({"version":3,"sources":["caf)" "\xE9" R"(.ts"],"mappings":"AAAA"})";
  const std::filesystem::path refused = dir.path() / "refused.map";
  // The segment names source 0 of an empty list.
  std::ofstream(refused) << R"({"version":3,"sources":[],"mappings":"AAAA"})";
  // Sparse: no room on the disk, but more than the memory would hold.
  const std::filesystem::path enormous = dir.path() / "enormous.map";
  std::ofstream(enormous) << kMap;
  // The file still begins with a valid map, so its size is what must get it refused. The shift is
  // done in 64 bits because 40 << 30 does not fit in 32.
  std::filesystem::resize_file(enormous, uint64_t{40} << 30);
  const std::filesystem::path linked = dir.path() / "linked.map";
  // The link may be made before its target exists. The target then receives a valid map, so only
  // the refusal to follow links can leave the entry Absent.
  std::filesystem::create_symlink(dir.path() / "elsewhere.map", linked);
  std::ofstream(dir.path() / "elsewhere.map") << kMap;
  struct Case {
    const char* name;
    MapSource map;
  };
  const Case cases[] = {
      {"missing file", dir.path() / "missing.map"},
      {"empty file", empty},
      {"not UTF-8", latin1},
      {"refused map file", refused},
      {"a file larger than any package", enormous},
      {"a link in the map's place", linked},
      {"refused map text", text_of(R"({"version":3,"sources":[]})")},
  };
  for (const Case& c : cases) {
    qel_testing::CapturingLogger logger;
    std::vector<ScriptMapEntry> entries{entry_for("bundle.js", c.map)};
    EXPECT_EQ(symbolicate(entries, "at bundle.js:1:1"), "at bundle.js:1:1") << c.name;
    // Position 1:1 lies before kMap's first segment and would stay unchanged even with that map
    // loaded, so for the enormous and the linked file this check is the one that shows the
    // refusal.
    EXPECT_TRUE(std::holds_alternative<Absent>(entries[0].map)) << c.name;
    // The streamed message is evaluated only when the check fails, that is, when there is a line
    // for front() to return.
    EXPECT_TRUE(logger.lines.empty()) << c.name << ": " << logger.lines.front();
  }
  // A file fixed after its failed load is not read again.
  std::vector<ScriptMapEntry> entries{entry_for("bundle.js", empty)};
  EXPECT_EQ(symbolicate(entries, "bundle.js:1:736"), "bundle.js:1:736");
  // With this map read, 1:736 would become src/App.tsx:42:7, so unchanged text shows that the
  // entry stayed Absent.
  std::ofstream(empty) << kMap;
  EXPECT_EQ(symbolicate(entries, "bundle.js:1:736"), "bundle.js:1:736");
  EXPECT_TRUE(std::holds_alternative<Absent>(entries[0].map));
}

}  // namespace
}  // namespace qel_engine::symbolicate
