#include "qel_js/services/picker.h"

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "qel_js/services/service_fixture.h"

namespace qel_js::services::picker {
namespace {

using testing_support::TaskKind;
namespace task = qel_core::executor;

class PickerTest : public testing_support::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    install("Picker", picker_service());
  }
  // The options of the queued pick of `kind`, taken out with its reply.
  task::PickerTask pick(TaskKind kind) {
    std::optional<task::TaskRecord> record = take(kind);
    if (!record) {
      ADD_FAILURE() << "no pick waits";
      return {task::ReplySender(qel_util::Rc<task::ReplySlot>::make()), {}};
    }
    return std::get<task::PickerTask>(std::move(record->payload));
  }
};

// What the image options ask for, or the error that stops the call.
TEST_F(PickerTest, ImageOptionsBecomeTheRequestOrTheirError) {
  struct Case {
    const char* options;
    const char* asked;  // limit, max dimension, quality, format; or the outcome
  };
  const Case cases[] = {
      {"", "1 - - compatible"},
      {"null", "1 - - compatible"},
      {"{limit: 5}", "1 - - compatible"},
      {"{multiple: true}", "100 - - compatible"},
      {"{multiple: true, limit: 1000}", "100 - - compatible"},
      {"{multiple: true, limit: 3, maxDimension: 640, quality: 0.5, format: 'current'}", "3 640 0.5 current"},
      {"{quality: 0}", "1 - 0 compatible"},
      {"{quality: 1}", "1 - 1 compatible"},
      {"{limit: 0}", "RangeError: `limit` must be at least 1"},
      {"{limit: 0, multiple: false}", "RangeError: `limit` must be at least 1"},
      {"{maxDimension: 0}", "RangeError: `maxDimension` must be at least 1"},
      {"{quality: NaN}", "RangeError: `quality` must be from 0 to 1"},
      {"{quality: 1.5}", "RangeError: `quality` must be from 0 to 1"},
      {"{size: 1, limit: 0}", "TypeError: Picker.pickImages: `options`: unknown field `size`"},
      {"5", "TypeError: Picker.pickImages: `options`: expected an object, got 5"},
      {"{multiple: 1}", "TypeError: Picker.pickImages: `options`: `multiple`: expected a boolean, got 1"},
      {"{limit: '5'}", "TypeError: Picker.pickImages: `options`: `limit`: expected a number, got \"5\""},
      {"{limit: -1}", "TypeError: Picker.pickImages: `options`: `limit`: expected an integer that fits u32, got -1"},
      {"{limit: 1.5}", "TypeError: Picker.pickImages: `options`: `limit`: expected an integer that fits u32, got 1.5"},
      {"{maxDimension: 2147483648}",
       "TypeError: Picker.pickImages: `options`: `maxDimension`: expected an integer that fits i32, got 2147483648"},
      {"{quality: '1'}", "TypeError: Picker.pickImages: `options`: `quality`: expected a number, got \"1\""},
      {"{format: 'heic'}",
       "TypeError: Picker.pickImages: `options`: `format`: expected one of \"compatible\" | \"current\", got \"heic\""},
  };
  for (const Case& c : cases) {
    start(std::string("Picker.pickImages(") + c.options + ")");
    std::optional<task::TaskRecord> record = take(TaskKind::PickImages);
    std::string asked = outcome();
    if (record) {
      const auto& options = std::get<task::ImagePickerOptions>(std::get<task::PickerTask>(record->payload).options);
      asked = fmt::format("{} {} {} {}", options.limit,
                          options.max_dimension ? std::to_string(*options.max_dimension) : "-",
                          options.quality ? fmt::format("{}", *options.quality) : "-",
                          options.current_format ? "current" : "compatible");
    }
    EXPECT_EQ(asked, c.asked) << c.options;
    // The dropped pick rejects its promise before the next case starts.
    record.reset();
    settle();
  }
}

TEST_F(PickerTest, FileOptionsBecomeTheRequestOrTheirError) {
  struct Case {
    const char* options;
    const char* asked;  // limit, max size, the filters; or the outcome
  };
  const Case cases[] = {
      {"", "1 - "},
      {"{multiple: true, maxSize: 0}", "100 0 "},
      {"{maxSize: 2.7}", "1 2 "},
      {"{maxSize: 1e30}", "1 18446744073709551615 "},
      {"{filters: [{name: 'Images', extensions: [' ', '*', '.', 'PNG', 'png', '.jpg']}]}", "1 - Images:png,jpg;"},
      {"{filters: [{name: 'A', extensions: ['*.TXT', ' md ']}, {name: 'B', extensions: ['..gz']}]}",
       "1 - A:txt,md;B:gz;"},
      {"{filters: [{name: 'None', extensions: ['*', ' . ']}]}",
       "RangeError: a filter's `extensions` must name at least one extension"},
      {"{filters: [{extensions: ['png']}]}", "TypeError: Picker.pickFiles: `options`: `filters`: [0]: `name` is missing"},
      {"{filters: [{name: 'A', extensions: ['a']}, 4]}",
       "TypeError: Picker.pickFiles: `options`: `filters`: [1]: expected an object, got 4"},
      {"{filters: [{name: 'A', extensions: ['a'], icon: 1}]}",
       "TypeError: Picker.pickFiles: `options`: `filters`: [0]: unknown field `icon`"},
      {"{filters: [{name: 'A'}]}", "TypeError: Picker.pickFiles: `options`: `filters`: [0]: `extensions` is missing"},
      {"{filters: [{name: 'A', extensions: 'png'}]}",
       "TypeError: Picker.pickFiles: `options`: `filters`: [0]: `extensions`: expected an array, got \"png\""},
      {"{filters: [{name: 'A', extensions: ['a', 3]}]}",
       "TypeError: Picker.pickFiles: `options`: `filters`: [0]: `extensions`: [1]: expected a string, got 3"},
      {"{filters: {}}", "TypeError: Picker.pickFiles: `options`: `filters`: expected an array, got an object"},
      {"{maxSize: -1}", "RangeError: `maxSize` must be a number of bytes, at least 0"},
      {"{maxSize: NaN}", "RangeError: `maxSize` must be a number of bytes, at least 0"},
      {"{limit: 0, maxSize: -1}", "RangeError: `limit` must be at least 1"},
      {"{accept: 'png'}", "TypeError: Picker.pickFiles: `options`: unknown field `accept`"},
  };
  for (const Case& c : cases) {
    start(std::string("Picker.pickFiles(") + c.options + ")");
    std::optional<task::TaskRecord> record = take(TaskKind::PickFiles);
    std::string asked = outcome();
    if (record) {
      const auto& options = std::get<task::FilePickerOptions>(std::get<task::PickerTask>(record->payload).options);
      asked = fmt::format("{} {} ", options.limit, options.max_size ? std::to_string(*options.max_size) : "-");
      for (const task::FileFilter& filter : options.filters)
        asked += fmt::format("{}:{};", filter.name, fmt::join(filter.extensions, ","));
    }
    EXPECT_EQ(asked, c.asked) << c.options;
    record.reset();
    settle();
  }
}

TEST_F(PickerTest, WithoutTheGrantBothRejectAndNothingIsAsked) {
  grant(qel_core::access::deny_all_capabilities());
  constexpr const char* kRefused =
      "Error: the picker is not granted: add `\"picker\": true` to capabilities in qel.json [ERR_ACCESS_DENIED picker \"\"]";
  EXPECT_EQ(settled("Picker.pickImages()"), kRefused);
  EXPECT_EQ(settled("Picker.pickFiles({multiple: true})"), kRefused);
  // An option error comes first.
  EXPECT_EQ(settled("Picker.pickFiles({limit: 0})"), "RangeError: `limit` must be at least 1");
  EXPECT_TRUE(records.empty());
}

task::PickedEntry entry(std::string name, std::string mime, std::string contents, std::optional<std::uint64_t> modified,
                        bool over = false) {
  task::PickedEntry out;
  out.path = "/picked/" + name;
  out.name = std::move(name);
  out.mime = std::move(mime);
  out.size = over ? 1000 : contents.size();
  if (!over) out.contents = std::make_shared<const std::vector<std::uint8_t>>(contents.begin(), contents.end());
  out.modified = modified;
  out.over_limit = over;
  out.width = 4;
  out.height = 3;
  return out;
}

// Each item becomes an object holding a File; its `lastModified` is the
// item's Windows file time in milliseconds since 1970 (the expected values
// are Python's `datetime` for the same file times).
TEST_F(PickerTest, PickedItemsBecomeFilesWithTheirTimes) {
  struct Time {
    std::uint64_t file_time;
    double unix_ms;
  };
  const Time times[] = {
      {116'444'736'000'000'001ull, 0},              // 1970-01-01T00:00:00.0000001Z
      {132'000'000'000'000'000ull, 1555526400000},  // 2019-04-17T18:40:00Z
      {133'497'216'123'456'789ull, 1705248012345},  // 2024-01-14T16:00:12.345678Z
  };
  for (const Time& t : times) {
    start("Picker.pickFiles().then(items => [items[0].file.lastModified, items[0].file.name, "
          "items[0].file.type, items[0].file.size, items[0].name, items[0].type, items[0].size, items[0].status])");
    task::PickerTask picked = pick(TaskKind::PickFiles);
    picked.reply.deliver(std::vector<task::PickedEntry>{entry("a.txt", "text/plain", "hi", t.file_time)});
    EXPECT_EQ(outcome(), fmt::format(R"(ok: [{},"a.txt","text/plain",2,"a.txt","text/plain",2,"read"])", t.unix_ms))
        << t.file_time;
  }
  start("Picker.pickFiles({maxSize: 10}).then(items => items.map(i => [i.file, i.name, i.size, i.status]))");
  pick(TaskKind::PickFiles)
      .reply.deliver(std::vector<task::PickedEntry>{entry("big.bin", "application/octet-stream", "", std::nullopt, true)});
  EXPECT_EQ(outcome(), R"(ok: [[null,"big.bin",1000,"tooLarge"]])");

  start("Picker.pickImages({multiple: true}).then(items => items.map(i => [i.file.name, i.file.size, i.size]))");
  pick(TaskKind::PickImages)
      .reply.deliver(std::vector<task::PickedEntry>{entry("a.png", "image/png", "png", std::nullopt),
                                                    entry("b.jpg", "image/jpeg", "jpeg", std::nullopt)});
  EXPECT_EQ(outcome(), R"(ok: [["a.png",3,{"width":4,"height":3}],["b.jpg",4,{"width":4,"height":3}]])");

  // A pick that ends without an answer rejects.
  start("Picker.pickImages()");
  { task::PickerTask dropped = pick(TaskKind::PickImages); }
  EXPECT_EQ(outcome(), "Error: the picker request ended without an answer");
}

TEST(PickerExtensions, AreTrimmedLowerCasedAndKeptOnce) {
  EXPECT_EQ(normal_extensions({" ", "*", ".", "PNG", "png", ".jpg"}), (std::vector<std::string>{"png", "jpg"}));
  EXPECT_EQ(normal_extensions({"**.Tar.GZ", ".*x"}), (std::vector<std::string>{"tar.gz", "*x"}));
  EXPECT_TRUE(normal_extensions({"*", " . "}).empty());
}

}  // namespace
}  // namespace qel_js::services::picker
