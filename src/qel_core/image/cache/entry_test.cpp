/*
 * Exercises the cache's file format, damage handling, eviction and open-once reads against files
 * in a test folder. The fixtures supply `folder` and `cache`; tests store entries or plant raw
 * bytes, then look at both what the cache answers and what is left on disk. File times are set by
 * hand wherever age decides the outcome, so no test has to wait. Failed checks in the table-driven
 * tests name their case.
 */
#include "qel_core/image/cache/entry.h"

#include <fstream>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "qel_core/image/cache/cache_test_support.h"

namespace qel_core::image::cache {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;

class CacheEntry : public testing::CacheFolder {};

TEST_F(CacheEntry, NameIsTheDigestPrefixInHex) {
  // SHA-256 of "abc" begins ba7816bf8f01cfea414140de5dae2223.
  EXPECT_EQ(entry_name("abc"), "ba7816bf8f01cfea414140de5dae2223");
  EXPECT_EQ(entry_path(*cache, "abc"), (folder / "ba7816bf8f01cfea414140de5dae2223").string());
}

TEST_F(CacheEntry, WrittenFileHasTheLayoutAndReadsBack) {
  const std::string url = "https://h/a.png";
  // `date` is set only to show that the writer drops it; the line is missing from the expected
  // header below.
  const CacheHeaders headers{.cache_control = "max-age=60", .date = "not kept", .etag = "\"e1\"",
                             .last_modified = "Sun, 06 Nov 1994 08:49:37 GMT"};
  write_entry(*cache, url, {"https://h/b.png"}, headers, 1234, true, bytes_of("BODY"));
  const std::vector<uint8_t> file = file_bytes(entry_path(*cache, url));
  const std::string header =
      "url\thttps://h/a.png\nvia\thttps://h/b.png\nfresh\t1234\nstrict\t1\ncache-control\tmax-age=60\n"
      "etag\t\"e1\"\nlast-modified\tSun, 06 Nov 1994 08:49:37 GMT\n";
  // The body takes 4 bytes and the fixed parts 24: magic 8, header length 4, body length 8, CRC 4.
  // The header text is 139 bytes here, so the file has 167.
  ASSERT_EQ(file.size(), header.size() + 4 + 24);
  EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "QELIMG2\n");
  // The length is little-endian, so its low byte comes first. 139 fits in that byte, and the next
  // one is 0.
  EXPECT_EQ(file[8] | file[9] << 8, static_cast<int>(header.size()));
  EXPECT_EQ(std::string(file.begin() + 12, file.begin() + 12 + header.size()), header);
  // The low byte of the body length, which follows the header text directly. The CRC after it is
  // not compared here, but `read_entry` below answers only when it matches.
  EXPECT_EQ(file[12 + header.size()], 4);
  EXPECT_EQ(std::string(file.end() - 4, file.end()), "BODY");

  const std::optional<Entry> entry = read_entry(*cache, url);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->body, bytes_of("BODY"));
  EXPECT_EQ(entry->header.via, std::vector<std::string>{"https://h/b.png"});
  EXPECT_EQ(entry->header.fresh_until, 1234u);
  EXPECT_TRUE(entry->header.strict);
  EXPECT_EQ(entry->header.headers.etag, "\"e1\"");
  EXPECT_FALSE(entry->header.headers.date);  // Date is not stored
}

// testdata/entry.bin was checked by an outside reader (read_entry.py, on
// Python's zlib.crc32 and hashlib; its output is read_entry.txt): the
// writer makes these bytes and the name that reader expects.
TEST_F(CacheEntry, WriterMatchesTheOutsideReadersFile) {
  const std::string url = "https://img.example/a.png";
  write_entry(*cache, url, {"https://cdn.example/a.png"},
              {.cache_control = "max-age=600", .etag = "\"v1\"", .last_modified = "Sun, 06 Nov 1994 08:49:37 GMT"},
              1800000000, false, bytes_of("\x89PNG body"));
  const std::string data = std::string(QEL_SOURCE_DIR) + "/src/qel_core/image/cache/testdata/";
  EXPECT_EQ(file_bytes(entry_path(*cache, url)), file_bytes(data + "entry.bin"));
  std::ifstream recorded(data + "read_entry.txt");
  const std::string text{std::istreambuf_iterator<char>(recorded), {}};
  EXPECT_NE(text.find("crc ok: True"), std::string::npos);
  EXPECT_NE(text.find("name: " + entry_name(url)), std::string::npos) << text;
}

TEST_F(CacheEntry, DamagedFilesAreDroppedAndOtherUrlsKept) {
  const std::string url = "https://h/a.png";
  const std::string path = entry_path(*cache, url);
  // Built in memory so that each case can spoil one thing in an otherwise whole file.
  const std::vector<uint8_t> good = encode_entry({url, {}, {}, 5, false}, bytes_of("pixels"));
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool deleted;
  };
  std::vector<uint8_t> crc = good;
  // Flipping a bit of the last body byte leaves the magic and all lengths right, so only the CRC
  // can tell.
  crc.back() ^= 1;
  std::vector<uint8_t> magic = good;
  // Turns "QELIMG2" into "QELIMG1". The CRC covers only header and body and still matches, so the
  // magic itself must be compared.
  magic[6] = '1';
  std::vector<uint8_t> longer = good;
  // The stored lengths now add up to one byte less than the file, which must be refused even
  // though the entry within is intact.
  longer.push_back(0);
  std::vector<uint8_t> shorter(good.begin(), good.end() - 1);
  // The last case is a whole, valid file whose header names another URL, as two URLs sharing a
  // digest prefix would leave. It is no hit, but it is not damage either, so it must stay.
  const Case cases[] = {
      {"CRC mismatch", crc, true},
      {"wrong magic", magic, true},
      {"a byte too many", longer, true},
      {"truncated", shorter, true},
      {"empty", {}, true},
      {"another URL with the same name", encode_entry({"https://h/other", {}, {}, 5, false}, bytes_of("x")), false},
  };
  // The file is put back for each case, since the case before may have had it deleted.
  for (const Case& c : cases) {
    put_file(path, c.bytes);
    EXPECT_FALSE(read_entry(*cache, url)) << c.name;
    EXPECT_EQ(fs::exists(path), !c.deleted) << c.name;
  }
  // The undamaged bytes do read back, so the refusals above come from the damage and not from the
  // way the file was planted.
  put_file(path, good);
  EXPECT_TRUE(read_entry(*cache, url));
}

TEST(CacheHeaderText, ParseRules) {
  struct Case {
    const char* name;
    std::string_view text;
    bool valid;
    bool strict = false;
  };
  const Case cases[] = {
      {"minimal", "url\tu\nfresh\t1\nstrict\t1\n", true, true},
      {"no final line feed, CR LF lines", "url\tu\r\nfresh\t+1\r\nstrict\t1", true, true},
      {"strict other than 1 is false", "url\tu\nfresh\t1\nstrict\ttrue\n", true, false},
      {"a line without a TAB", "url\tu\nfresh\t1\nstrict\t0\nbroken\n", false},
      {"no fresh", "url\tu\nstrict\t0\n", false},
      {"fresh not a number", "url\tu\nfresh\t1s\nstrict\t0\n", false},
      {"no url", "fresh\t1\nstrict\t0\n", false},
      {"not UTF-8", "url\tu\xff\nfresh\t1\nstrict\t0\n", false},
  };
  for (const Case& c : cases) {
    const std::optional<EntryHeader> header = parse_header(c.text);
    EXPECT_EQ(header.has_value(), c.valid) << c.name;
    // `strict` means something only for text that parsed; the invalid cases leave it at its
    // default.
    if (header) {
      EXPECT_EQ(header->strict, c.strict) << c.name;
    }
  }
  // A repeated header joins its trimmed values; unknown keys are ignored.
  const std::optional<EntryHeader> joined =
      parse_header("url\tu\nfresh\t1\nstrict\t0\nCache-Control\t max-age=1 \ncache-control\tno-cache\nx\ty\n");
  ASSERT_TRUE(joined);
  // The two keys differ in case yet fill one field, joined by a comma and a space in the order of
  // the lines.
  EXPECT_EQ(joined->headers.cache_control, "max-age=1, no-cache");
}

TEST_F(CacheEntry, UnsafeViaOrOversizedHeaderDeletesInsteadOfWriting) {
  const std::string url = "https://h/a.png";
  // Three reasons to refuse: an ASCII control character, U+0085 (a control character outside
  // ASCII, two bytes in UTF-8), and size. 3,000 via lines of 35 bytes each ("via", TAB, 30
  // characters, line feed) make 105,000 bytes, over the 65,536 allowed.
  for (const std::vector<std::string>& via :
       {std::vector<std::string>{"https://h/\x01"}, std::vector<std::string>{"https://h/\xc2\x85"},
        std::vector<std::string>(3000, std::string(30, 'v'))}) {
    // An older entry must be there first. Without it, a store that merely gave up would pass as
    // well as one that deletes.
    write_entry(*cache, url, {}, {}, 1, false, bytes_of("old"));
    ASSERT_TRUE(fs::exists(entry_path(*cache, url)));
    write_entry(*cache, url, via, {}, 1, false, bytes_of("new"));
    EXPECT_FALSE(fs::exists(entry_path(*cache, url)));
  }
  // A header value with a line feed is left out rather than breaking lines.
  write_entry(*cache, url, {}, {.etag = "a\nb"}, 1, false, bytes_of("x"));
  const std::optional<Entry> entry = read_entry(*cache, url);
  ASSERT_TRUE(entry);
  // Only the offending header is lost; the entry itself is stored and readable.
  EXPECT_FALSE(entry->header.headers.etag);
}

// A limit of 4,000 bytes makes the eviction target 3,000, small enough to reach with a few files.
class SmallCache : public testing::CacheFolder {
  uint64_t limit() const override { return 4000; }
};

TEST_F(SmallCache, ScanEvictsOldestToThreeQuartersAndClearsOldTemporaries) {
  fs::create_directories(folder);
  const auto now = fs::file_time_type::clock::now();
  // Five files of 1,000 bytes, written one minute apart, oldest first.
  for (int i = 0; i < 5; ++i) {
    const fs::path p = folder / ("f" + std::to_string(i));
    put_file(p.string(), std::vector<uint8_t>(1000, 'x'));
    // Times are set explicitly, from 10 minutes ago for f0 to 6 for f4, because files written in
    // quick succession may get equal times and leave the eviction order open.
    fs::last_write_time(p, now - std::chrono::minutes(10 - i));
  }
  // Two hours is past the one-hour limit for temporaries, while `.tmp-young` has just been written
  // and could belong to a store still under way.
  put_file((folder / ".tmp-old").string(), {1});
  fs::last_write_time(folder / ".tmp-old", now - std::chrono::hours(2));
  put_file((folder / ".tmp-young").string(), {1});
  // A subfolder must neither stop the scan nor count towards the sum.
  fs::create_directories(folder / "sub");
  scan(*cache);
  // 5,000 > 4,000: delete oldest until at most 3,000.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(fs::exists(folder / ("f" + std::to_string(i))), i >= 2) << i;
  EXPECT_FALSE(fs::exists(folder / ".tmp-old"));
  EXPECT_TRUE(fs::exists(folder / ".tmp-young"));
  // Exactly the three files left. The one byte of `.tmp-young` is not in the sum, although that
  // file is still there.
  EXPECT_EQ(cache->total, 3000u);
}

TEST_F(SmallCache, WriteAddsToTheKnownTotalAndScansWhenOver) {
  write_entry(*cache, "u1", {}, {}, 1, false, std::vector<uint8_t>(1000, 'a'));
  // The first store scans: the total is now known.
  const uint64_t one = fs::file_size(entry_path(*cache, "u1"));
  // Each file is 1,048 bytes: 1,000 of body, 24 of header text and 24 fixed.
  EXPECT_EQ(cache->total, one);
  write_entry(*cache, "u2", {}, {}, 1, false, std::vector<uint8_t>(1000, 'b'));
  EXPECT_EQ(cache->total, 2 * one);
  // Three files make 3,144 bytes and stay under the limit; the fourth makes 4,192 and sets off the
  // scan. Dropping one file would still leave 3,144, over 3,000, so two have to go.
  for (const char* u : {"u3", "u4"}) write_entry(*cache, u, {}, {}, 1, false, std::vector<uint8_t>(1000, 'c'));
  // Past 4,000: a scan evicted down to three quarters.
  EXPECT_LE(*cache->total, 3000u);
  // The entry just stored is the newest, so the eviction it causes must not take it.
  EXPECT_TRUE(fs::exists(entry_path(*cache, "u4")));
}

// The cache folder lies in the app's data folder, which the app may be
// granted to write: a link put in its place is never followed, so neither
// an eviction nor a store reaches the folder it names.
TEST_F(SmallCache, AFolderSwappedForALinkOutsideIsNeitherScannedNorWritten) {
  const fs::path outside = folder.string() + "-outside";
  fs::create_directories(outside);
  const auto now = fs::file_time_type::clock::now();
  // These files mirror the eviction test: 5,000 bytes of staggered age, so a scan that followed
  // the link would delete some of them.
  for (int i = 0; i < 5; ++i) {
    std::ofstream(outside / ("f" + std::to_string(i))) << std::string(1000, 'x');
    fs::last_write_time(outside / ("f" + std::to_string(i)), now - std::chrono::minutes(10 - i));
  }
  std::ofstream(outside / ".old") << "o";
  fs::last_write_time(outside / ".old", now - std::chrono::hours(2));
  // This fails if `folder` already exists, so it has to come before anything stores into the
  // cache.
  fs::create_directory_symlink(outside, folder);
  scan(*cache);
  write_entry(*cache, "u1", {}, {}, 1, false, std::vector<uint8_t>(1000, 'a'));
  // Six are the five `f` files and `.old`. A followed store would add a seventh, a followed
  // eviction would leave fewer.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 6)
      << "nothing removed or added outside";
  EXPECT_TRUE(fs::exists(outside / ".old"));
  EXPECT_EQ(cache->total, 0u);
  // `remove` takes away the link itself and not its target, which the next line then deletes.
  fs::remove(folder);
  fs::remove_all(outside);
}

TEST(SharedDiskCache, SameFolderAndLimitShareOneRecord) {
  auto a = shared_disk_cache("/tmp/qel-shared-cache-test", kDefaultLimit);
  auto b = shared_disk_cache("/tmp/qel-shared-cache-test", kDefaultLimit);
  auto c = shared_disk_cache("/tmp/qel-shared-cache-test", 1000);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(shared_disk_cache("/tmp/qel-shared-cache-test", 0), nullptr);
  // Once no one holds it, the record is made anew (its total unknown).
  a->total = 5;
  a.reset();
  b.reset();
  // `c` is still held, but its limit differs, so it does not keep this record alive. Had the old
  // record survived, its total would be 5.
  EXPECT_EQ(shared_disk_cache("/tmp/qel-shared-cache-test", kDefaultLimit)->total, std::nullopt);
}

// A hit opens the file once: its header, its whole entry and its touch all
// come from the file whose header was checked, even when another writer
// renames a new file onto its name between the steps.
TEST_F(CacheEntry, AnOpenedEntryStaysOnTheFileItOpened) {
  const std::string url = "https://h/a.png";
  const std::string path = entry_path(*cache, url);
  write_entry(*cache, url, {}, {}, 5, false, bytes_of("first"));
  // Eleven minutes is past the 600 seconds within which `touch` does nothing, so the later touch
  // really has a time to set.
  fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(11));
  std::optional<OpenEntry> opened = OpenEntry::open(*cache, url);
  ASSERT_TRUE(opened);
  const HeaderRead found = opened->read_header();
  ASSERT_EQ(found.found, Found::Ok);
  EXPECT_EQ(found.header.fresh_until, 5u);

  // The rename gives the name to a new file; the descriptor in `opened` still refers to the first
  // one, which stays readable until it is closed.
  write_entry(*cache, url, {}, {}, 6, true, bytes_of("second"));
  // The new file is aged as well, so a touch that went by name would move its time and show up
  // below.
  const auto replaced_at = fs::last_write_time(path) - std::chrono::minutes(11);
  fs::last_write_time(path, replaced_at);

  // `read_header` has already moved the file position, so this also checks that the whole read
  // goes back to the start.
  const std::optional<Entry> entry = opened->read_entry();
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->body, bytes_of("first"));
  EXPECT_EQ(entry->header.fresh_until, 5u);
  opened->touch();
  EXPECT_EQ(fs::last_write_time(path), replaced_at) << "the new file is not touched";
  // The header reads again from the start after the whole entry was read.
  EXPECT_EQ(opened->read_header().header.fresh_until, 5u);
  // A fresh lookup by name does find the replacement.
  EXPECT_EQ(read_entry(*cache, url)->body, bytes_of("second"));
}

TEST_F(CacheEntry, TouchOnlyAfterTenMinutes) {
  write_entry(*cache, "u", {}, {}, 1, false, bytes_of("x"));
  const std::string path = entry_path(*cache, "u");
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(path, now - std::chrono::minutes(5));
  touch_entry(*cache, "u");
  // An untouched file is still 5 minutes old, a touched one would be about 0; the bound lies
  // between, with room for the test's own running time.
  EXPECT_LT(fs::last_write_time(path), now - std::chrono::minutes(4));
  fs::last_write_time(path, now - std::chrono::minutes(11));
  touch_entry(*cache, "u");
  EXPECT_GT(fs::last_write_time(path), now - std::chrono::minutes(1));
}

}  // namespace
}  // namespace qel_core::image::cache
