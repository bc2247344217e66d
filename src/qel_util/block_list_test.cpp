#include "qel_util/block_list.h"

#include "qel_util/page_warmer_cases.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace qel_util {
namespace {

// What the records of one test were through: made (any constructor),
// moved (of those, the move constructor) and destroyed.
struct Counts {
  int made = 0;
  int moved = 0;
  int destroyed = 0;
};

// A record that counts its life and owns a payload shared with the test,
// whose use count shows how many records still hold it.
struct Tracked {
  Tracked(int v, Counts& c, std::shared_ptr<int> p = nullptr) : value(v), counts(&c), payload(std::move(p)) {
    ++counts->made;
  }
  Tracked(const Tracked& other) : value(other.value), counts(other.counts), payload(other.payload) { ++counts->made; }
  Tracked(Tracked&& other) noexcept : value(other.value), counts(other.counts), payload(std::move(other.payload)) {
    ++counts->made;
    ++counts->moved;
  }
  Tracked& operator=(const Tracked&) = delete;
  ~Tracked() { ++counts->destroyed; }

  int value;
  Counts* counts;
  std::shared_ptr<int> payload;
};

// Four records a block, two blocks kept.
using List = BlockList<Tracked, 4, 8>;

std::vector<int> values(const List& list) {
  std::vector<int> out;
  for (const Tracked& record : list) out.push_back(record.value);
  return out;
}

std::vector<int> range(int from, int to) {
  std::vector<int> out;
  for (int i = from; i < to; ++i) out.push_back(i);
  return out;
}

void fill(List& list, Counts& counts, int from, int to) {
  for (int i = from; i < to; ++i) list.emplace_back(i, counts);
}

std::vector<const Tracked*> addresses(const List& list) {
  std::vector<const Tracked*> out;
  for (const Tracked& record : list) out.push_back(&record);
  return out;
}

TEST(BlockList, AppendsAcrossBlockEndsKeepTheirOrderAndNeverMoveARecord) {
  Counts counts;
  List list;
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(list.begin(), list.end());
  fill(list, counts, 0, 4);
  const std::vector<const Tracked*> first_block = addresses(list);
  fill(list, counts, 4, 11);
  EXPECT_EQ(list.size(), 11u);
  EXPECT_EQ(list.capacity(), 12u);
  EXPECT_EQ(values(list), range(0, 11));
  const std::vector<const Tracked*> all = addresses(list);
  EXPECT_EQ(std::vector<const Tracked*>(all.begin(), all.begin() + 4), first_block) << "the first block stayed";
  for (int i = 0; i < 11; ++i) EXPECT_EQ(&list[i], all[i]) << i;
  EXPECT_EQ(counts.moved, 0);
  EXPECT_EQ(counts.made, 11);
}

// A constructor that throws when the list takes a block for it leaves the
// list as it was; the empty block taken is used by the next record.
TEST(BlockList, ARecordWhoseConstructorThrowsIsNotAdded) {
  struct Fussy {
    explicit Fussy(int v) : value(v) {
      if (v < 0) throw std::runtime_error("refused");
    }
    int value;
  };
  BlockList<Fussy, 2, 2> list;
  list.emplace_back(0);
  list.emplace_back(1);
  EXPECT_THROW(list.emplace_back(-1), std::runtime_error);
  EXPECT_EQ(list.size(), 2u);
  std::vector<int> seen;
  for (const Fussy& f : list) seen.push_back(f.value);
  EXPECT_EQ(seen, (std::vector<int>{0, 1}));
  list.emplace_back(2);
  EXPECT_THROW(list.emplace_back(-1), std::runtime_error);
  list.emplace_back(3);
  seen.clear();
  for (const Fussy& f : list) seen.push_back(f.value);
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(list.capacity(), 4u);
}

// The appended list's blocks follow the last one, partly filled or not:
// no record moves, later appends go after them, and the appended list is
// left empty with its spare blocks.
TEST(BlockList, AppendLinksTheOtherListsBlocksAfterTheLast) {
  struct Case {
    const char* name;
    int first;   // records already in the list
    int second;  // records appended with the other list
  };
  const Case cases[] = {
      {"onto an empty list", 0, 6}, {"onto a full block", 4, 3},   {"onto a partly filled block", 6, 5},
      {"of an empty list", 5, 0},   {"one record onto one", 1, 1},
  };
  for (const Case& c : cases) {
    Counts counts;
    List list, other;
    fill(other, counts, 100, 104);
    other.clear();  // a spare block the other list keeps
    fill(list, counts, 0, c.first);
    fill(other, counts, c.first, c.first + c.second);
    std::vector<const Tracked*> before = addresses(list);
    for (const Tracked* record : addresses(other)) before.push_back(record);
    const size_t other_blocks = (static_cast<size_t>(c.second) + 3) / 4;
    const size_t held = list.capacity() + other.capacity();

    list.append(std::move(other));
    EXPECT_EQ(values(list), range(0, c.first + c.second)) << c.name;
    EXPECT_EQ(addresses(list), before) << c.name;
    EXPECT_EQ(list.size(), static_cast<size_t>(c.first + c.second)) << c.name;
    EXPECT_TRUE(other.empty()) << c.name;
    EXPECT_EQ(other.begin(), other.end()) << c.name;
    EXPECT_EQ(other.capacity(), (other_blocks == 0 ? 4u : 0u)) << c.name << ": the spare block stays";
    EXPECT_EQ(list.capacity() + other.capacity(), held) << c.name;
    EXPECT_EQ(counts.moved, 0) << c.name;

    // Both go on working: this one after the appended records, the other
    // one from its spare block or a new one.
    fill(list, counts, c.first + c.second, c.first + c.second + 5);
    fill(other, counts, 0, 2);
    EXPECT_EQ(values(list), range(0, c.first + c.second + 5)) << c.name;
    EXPECT_EQ(values(other), range(0, 2)) << c.name;
    const int total = c.first + c.second + 5;
    for (int i = 0; i < total; ++i) ASSERT_EQ(list[i].value, i) << c.name;
  }
}

TEST(BlockList, AppendingAListToItselfChangesNothing) {
  Counts counts;
  List list;
  fill(list, counts, 0, 5);
  list.append(std::move(list));
  EXPECT_EQ(values(list), range(0, 5));
}

TEST(BlockList, MovesAndSwapsHandTheBlocksOver) {
  Counts counts;
  List a, b;
  fill(a, counts, 0, 6);
  fill(b, counts, 10, 12);
  const std::vector<const Tracked*> in_a = addresses(a), in_b = addresses(b);

  a.swap(b);
  EXPECT_EQ(values(a), range(10, 12));
  EXPECT_EQ(values(b), range(0, 6));
  EXPECT_EQ(addresses(a), in_b);
  EXPECT_EQ(addresses(b), in_a);
  swap(a, b);
  EXPECT_EQ(addresses(a), in_a);

  List moved(std::move(a));
  EXPECT_EQ(addresses(moved), in_a);
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(a.capacity(), 0u);
  fill(a, counts, 20, 21);  // a moved-from list is usable
  EXPECT_EQ(values(a), range(20, 21));

  // A move over a list destroys the records it held, once each.
  const int destroyed = counts.destroyed;
  moved = std::move(b);
  EXPECT_EQ(counts.destroyed, destroyed + 6);
  EXPECT_EQ(addresses(moved), in_b);
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(counts.moved, 0);
}

// The emptied blocks are kept up to the kept capacity (two blocks here),
// whatever the list held, and the next appends write into them.
TEST(BlockList, ClearKeepsBlocksUpToTheKeptCapacity) {
  struct Case {
    int records;
    size_t kept;  // the capacity after the clear
  };
  const Case cases[] = {{0, 0}, {1, 4}, {4, 4}, {5, 8}, {8, 8}, {9, 8}, {30, 8}};
  for (const Case& c : cases) {
    Counts counts;
    List list;
    fill(list, counts, 0, c.records);
    list.clear();
    EXPECT_TRUE(list.empty()) << c.records;
    EXPECT_EQ(list.begin(), list.end()) << c.records;
    EXPECT_EQ(list.capacity(), c.kept) << c.records;
    EXPECT_EQ(counts.destroyed, c.records) << c.records;
    fill(list, counts, 0, static_cast<int>(c.kept));
    EXPECT_EQ(list.capacity(), c.kept) << c.records << ": the kept blocks are written again";
    EXPECT_EQ(values(list), range(0, static_cast<int>(c.kept))) << c.records;
  }
}

// Consuming hands the records over in order; each block taken whole
// leaves the list at once, its records destroyed, and the last blocks
// taken stay as spares up to the kept capacity. A stop leaves the records
// after it in the list, where the answered position starts.
TEST(BlockList, ConsumeTakesTheRecordsInOrderAndRetiresEachBlockTakenWhole) {
  struct Case {
    const char* name;
    int records;
    int stop_after;  // the record whose take answers false; -1: none
    std::vector<int> left;
    size_t capacity;  // after a clear that follows
  };
  const Case cases[] = {
      {"all of three blocks", 10, -1, {}, 8},
      {"all of five blocks: the last two kept", 20, -1, {}, 8},
      {"a stop inside the second block", 10, 5, {6, 7, 8, 9}, 8},
      {"a stop at a block's last record", 10, 3, {4, 5, 6, 7, 8, 9}, 8},
      {"a stop at the last record", 6, 5, {}, 8},
      {"an empty list", 0, -1, {}, 0},
  };
  for (const Case& c : cases) {
    Counts counts;
    List list;
    fill(list, counts, 0, c.records);
    std::vector<int> taken;
    std::vector<int> alive_while_taking;
    auto next = list.consume([&](Tracked& record) {
      taken.push_back(record.value);
      // Blocks before the current one are gone: no more records alive than
      // this block's and the ones after it.
      alive_while_taking.push_back(counts.made - counts.destroyed);
      return record.value != c.stop_after;
    });
    const int last = c.stop_after < 0 ? c.records : c.stop_after + 1;
    EXPECT_EQ(taken, range(0, last)) << c.name;
    std::vector<int> left;
    for (; next != list.end(); ++next) left.push_back(next->value);
    EXPECT_EQ(left, c.left) << c.name;
    for (size_t i = 0; i < alive_while_taking.size(); ++i) {
      EXPECT_EQ(alive_while_taking[i], c.records - static_cast<int>(i / 4) * 4) << c.name << " record " << i;
    }
    if (c.stop_after < 0) {
      EXPECT_TRUE(list.empty()) << c.name;
    }
    list.clear();
    EXPECT_EQ(counts.destroyed, counts.made) << c.name;
    EXPECT_EQ(list.capacity(), c.capacity) << c.name;
    fill(list, counts, 0, 9);  // and the list goes on working
    EXPECT_EQ(values(list), range(0, 9)) << c.name;
  }
}

// A record appended while the list is consumed is taken in its turn,
// whether it lands in the block being taken or in a new one: none is
// destroyed untaken with the block it went into.
TEST(BlockList, RecordsAppendedWhileConsumingAreTaken) {
  struct Case {
    const char* name;
    int records;
    std::vector<int> taken;
  };
  const Case cases[] = {
      {"into the block being taken", 6, {0, 1, 2, 3, 4, 5, 104, 105}},
      {"into a new block", 4, {0, 1, 2, 3, 102, 103}},
  };
  for (const Case& c : cases) {
    Counts counts;
    List list;
    fill(list, counts, 0, c.records);
    std::vector<int> taken;
    (void)list.consume([&](Tracked& record) {
      taken.push_back(record.value);
      if (record.value < 100 && record.value >= c.records - 2) list.emplace_back(record.value + 100, counts);
      return true;
    });
    EXPECT_EQ(taken, c.taken) << c.name;
    EXPECT_TRUE(list.empty()) << c.name;
    EXPECT_EQ(counts.destroyed, counts.made) << c.name;
  }
}

// Every record's payload is let go exactly once, whichever way its list
// ends: cleared, destroyed, moved over, or handed on by an append first.
TEST(BlockList, RecordsAreDestroyedExactlyOnce) {
  auto payload = std::make_shared<int>(7);
  Counts counts;
  {
    List cleared, destroyed, moved_over, appended;
    for (List* list : {&cleared, &destroyed, &moved_over, &appended}) {
      for (int i = 0; i < 9; ++i) list->emplace_back(i, counts, payload);
    }
    EXPECT_EQ(payload.use_count(), 1 + 36);
    cleared.clear();
    EXPECT_EQ(payload.use_count(), 1 + 27);
    moved_over = List{};
    EXPECT_EQ(payload.use_count(), 1 + 18);
    destroyed.append(std::move(appended));
    EXPECT_EQ(payload.use_count(), 1 + 18);
    const List copied_in = {Tracked(1, counts, payload), Tracked(2, counts, payload)};
    EXPECT_EQ(payload.use_count(), 1 + 20);
  }
  EXPECT_EQ(payload.use_count(), 1);
  EXPECT_EQ(counts.destroyed, counts.made);
}

// The address sanitizer's allocator takes no mapping threshold: a block's
// storage may then be anything, so the residence of its pages says nothing.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kGlibcHeap = false;
#else
constexpr bool kGlibcHeap = true;
#endif

// How many of the whole pages inside [data, data + bytes) are resident,
// or -1 when the system cannot tell.
long resident_pages(const void* data, size_t bytes) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(page - 1);
  std::vector<unsigned char> marks((end - begin) / page);
  if (mincore(reinterpret_cast<void*>(begin), end - begin, marks.data()) != 0) return -1;
  long resident = 0;
  for (unsigned char m : marks) resident += m & 1;
  return resident;
}

// A 256-byte record: its blocks of 1,024 (256 KiB) are fresh mappings in a
// child process whose allocator maps every block of 64 KiB or more.
struct Wide {
  explicit Wide(int v) : value(v) {}
  int value;
  char bytes[252];
};
using WideList = BlockList<Wide, 1024, 1024>;
constexpr size_t kBlockBytes = 1024 * sizeof(Wide);
constexpr long kPages = static_cast<long>(kBlockBytes / 4096);

// A block after the first has every page resident once it is taken, with
// one record written; the first block takes its pages as they are written.
// A clear after more than the kept capacity gives the kept block's pages
// back. The blocks are made large enough (256 KiB) to be fresh mappings,
// in a child process whose allocator maps every block of 64 KiB or more.
TEST(BlockList, ABlockAfterTheFirstIsFaultedInWhenTaken) {
  if (!kGlibcHeap) GTEST_SKIP() << "the sanitizer's allocator maps no fresh blocks";
  EXPECT_EXIT(
      {
        if (mallopt(M_MMAP_THRESHOLD, 64 << 10) != 1) std::_Exit(10);
        WideList list;
        list.emplace_back(0);
        const long first = resident_pages(&list[0], kBlockBytes);
        for (int i = 1; i <= 1024; ++i) list.emplace_back(i);
        const long second = resident_pages(&list[1024], kBlockBytes);
        if (first < 0 || second < 0) std::_Exit(11);
        if (first >= kPages / 2) std::_Exit(1);  // the first block: only what was written
        if (second < kPages - 1) std::_Exit(2);  // the second: all of it (the last may be partial)
        const Wide* kept = &list[0];
        for (int i = 1025; i < 2049; ++i) list.emplace_back(i);  // a third block
        list.clear();
        list.emplace_back(7);
        if (&list[0] != kept) std::_Exit(3);  // the first block is the one kept
        if (resident_pages(&list[0], kBlockBytes) > 2) std::_Exit(4);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// Every block after the first is resident when it is taken: with the
// warmer, the blocks from the third on are the ones taken ahead and
// populated on its thread (the take itself makes no request); without it
// (its thread refused), each is populated as it is taken. The test waits
// for the warmer before each block is reached, as a writer that fills a
// block takes longer than the warmer's populate. Each case runs alone in a
// fresh process (the warmer is the process's), with 256 KiB blocks that
// are fresh mappings.
TEST(BlockList, EveryBlockAfterTheFirstIsResidentWhenTaken) {
  if (!kGlibcHeap) GTEST_SKIP() << "the sanitizer's allocator maps no fresh blocks";
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  for (const bool warmer : page_warmer::cases_for_tests()) {
    EXPECT_EXIT(
        {
          if (!page_warmer::enter_case_for_tests(warmer)) std::_Exit(10);
          if (mallopt(M_MMAP_THRESHOLD, 64 << 10) != 1) std::_Exit(11);
          WideList list;
          for (int block = 0; block < 5; ++block) {
            page_warmer::wait_until_idle();
            list.emplace_back(block * 1024);
            // One record written in the block: its other pages were not.
            const long resident = resident_pages(&list[static_cast<size_t>(block) * 1024], kBlockBytes);
            if (resident < 0) std::_Exit(12);
            if (block == 0 && resident >= kPages / 2) std::_Exit(1);
            if (block > 0 && resident < kPages - 1) std::_Exit(1 + block);
            for (int i = 1; i < 1024; ++i) list.emplace_back(block * 1024 + i);
          }
          std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "")
        << (warmer ? "with the warmer" : "without it");
  }
}

}  // namespace
}  // namespace qel_util
