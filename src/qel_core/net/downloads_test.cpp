#include "qel_core/net/downloads.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qel_core/records/event_kind.h"

namespace qel_core::net {
namespace {

TEST(ParseSourceKind, TheFourKeywordsExactlyAndNothingElse) {
  struct Case {
    std::string_view text;
    std::uint8_t kind;
  };
  const Case cases[] = {{"transfer", 0}, {"request", 1}, {"page", 2},   {"none", 3},
                        {"Page", 255},   {"page ", 255}, {"", 255},     {"transferred", 255}};
  for (const Case& c : cases) EXPECT_EQ(parse_source_kind(c.text), c.kind) << c.text;
}

}  // namespace
}  // namespace qel_core::net

namespace qel_core::net {
namespace {

using qel_util::JsonValue;

JsonValue parsed(std::string_view text) { return qel_util::json::parse(text).value(); }

TEST(DownloadNames, TheFolderKeepsSixtyFourSafeCharactersOfTheId) {
  struct Case {
    std::string id;
    std::string folder;
  };
  const std::vector<Case> cases = {
      {"a/b c", "a_b_c"},
      {std::string(70, 'k'), std::string(64, 'k')},
      {"", "_"},
      {"A-z_09", "A-z_09"},
      // One character outside ASCII is one "_", however many bytes it has.
      {"caf\xC3\xA9!", "caf__"},
      {"\xF0\x9F\x98\x80x", "_x"},
      {"..", "__"},
      // A broken byte counts as one character.
      {"\xFFq", "_q"},
      {std::string(63, 'a') + "\xC3\xA9" + "zz", std::string(63, 'a') + "_"},
  };
  for (const Case& c : cases) EXPECT_EQ(download_folder_name(c.id), c.folder) << c.id;
}

TEST(DownloadNames, TheFileNameIsTheLastComponentAndNeverLeavesItsFolder) {
  struct Case {
    std::string offered;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"report.pdf", "report.pdf"},
      {"..", "download"},
      {"a/b/..", "download"},
      {".", "download"},
      {"", "download"},
      {"dir/", "download"},
      {"C:\\Users\\x\\notes.txt", "notes.txt"},
      {"dir/sub\\name.tar.gz", "name.tar.gz"},
      {"C:stream.txt", "C_stream.txt"},
      {"a?b*c|d\"e<f>g", "a_b_c_d_e_f_g"},
      {"tab\there", "tab_here"},
      {"bad\xFF.txt", "download"},
  };
  for (const Case& c : cases) EXPECT_EQ(download_file_name(c.offered), c.name) << c.offered;
}

TEST(DownloadNumbers, OnlyWholeNonNegativeNumbersCount) {
  EXPECT_EQ(whole_number(JsonValue(0)), 0u);
  EXPECT_EQ(whole_number(JsonValue(12.0)), 12u);
  EXPECT_EQ(whole_number(JsonValue(1e30)), std::numeric_limits<std::uint64_t>::max());
  for (const JsonValue& v : {JsonValue(2.5), JsonValue(-1), JsonValue("3"), JsonValue(true), JsonValue()}) {
    EXPECT_EQ(whole_number(v), std::nullopt) << qel_util::json::to_string(v);
  }
}

// One line per output: what the coordinator asks the core to do.
std::vector<std::string> describe(const DownloadOutputs& outputs) {
  std::vector<std::string> lines;
  for (const DownloadOutput& output : outputs) {
    if (const auto* event = std::get_if<records::ElementEvent>(&output)) {
      std::string line = std::string(records::name(event->kind));
      if (const auto* fields = std::get_if<records::FieldList>(&event->payload)) {
        for (const records::Field& field : fields->fields) {
          if (field.key == "id" || field.key == "url" || field.key == "filename" || field.key == "source") continue;
          if (const auto* text = std::get_if<std::string>(&field.value)) line += " " + field.key + "=" + *text;
          if (const auto* number = std::get_if<double>(&field.value)) line += fmt::format(" {}={}", field.key, *number);
        }
      } else if (const auto* json = std::get_if<records::Json>(&event->payload)) {
        line += " " + qel_util::json::to_string(json->value);
      }
      lines.push_back(line);
    } else if (const auto* answer = std::get_if<DownloadAnswer>(&output)) {
      lines.push_back("answer " + answer->value);
    } else if (const auto* request = std::get_if<WebViewRequest>(&output)) {
      lines.push_back(request->operation == kStartDownload ? "StartDownload " + request->id + " " + request->staging
                                                           : "CancelDownload " + request->id);
    } else if (const auto* command = std::get_if<FileCommand>(&output)) {
      constexpr std::array<std::string_view, 3> kSteps = {"prepare", "publish", "discard"};
      lines.push_back(fmt::format("file {} {}/{}", kSteps.at(command->step), command->destination.directory,
                                  command->destination.file_name));
    }
  }
  return lines;
}

struct CoordinatorTable {
  DownloadTable table;
  access::GrantScope grants{.main = restricted()};

  static access::Capabilities restricted() {
    access::Capabilities caps = access::deny_all_capabilities();
    caps.webview = access::WebViewGrant{{"files.example"}, false, false, {}};
    return caps;
  }
  CoordinatorTable() { table.data_directory = "/data"; }

  OfferOutcome offer(std::string json, DownloadPolicy policy, records::NodeId node = 4) {
    return take_offer(table, OfferContext{&grants, policy, records::Instant{50, 0}}, node, parsed(json));
  }
  std::uint8_t state_of(std::string_view id, records::NodeId node = 4) {
    const Download* d = find_download(table, node, id);
    return d ? d->state : 255;
  }
};

struct Coordinator : ::testing::Test, CoordinatorTable {};

constexpr std::string_view kGranted =
    R"({"id":"d1","url":"https://files.example/a.zip","filename":"a.zip","bytes":10})";
constexpr std::string_view kRefused = R"({"id":"d2","url":"https://other.example/b.zip","filename":"b.zip"})";

TEST_F(Coordinator, AnOfferIsDecidedByTheGrantAndTheWebViewsListeners) {
  struct Case {
    std::string_view offer;
    DownloadPolicy policy;
    bool data_directory;
    std::uint8_t state;
    std::vector<std::string> outputs;
  };
  const std::string refusal =
      "https://other.example/b.zip is not granted: add `other.example` to capabilities.webview.hosts in qel.json";
  const std::vector<Case> cases = {
      {kGranted, DownloadPolicy::Ask, true, 0,
       {R"(DownloadPending {"bytes":10,"filename":"a.zip","id":"d1","method":null,"mime_type":null,)"
        R"("source":"transfer","url":"https://files.example/a.zip"})"}},
      {kGranted, DownloadPolicy::Accept, true, 1, {"file prepare /data/downloads/d1/a.zip"}},
      {kGranted, DownloadPolicy::Accept, false, 5,
       {"Download state=failed bytes=10 message=the app has no data directory for downloads "
        "code=ERR_QEL_DOWNLOAD_DESTINATION",
        "CancelDownload d1"}},
      {kGranted, DownloadPolicy::NoListener, true, 5, {"CancelDownload d1"}},
      {kRefused, DownloadPolicy::NoListener, true, 5, {"CancelDownload d2"}},
      {kRefused, DownloadPolicy::Accept, true, 5,
       {"Download state=failed message=the download " + refusal + " code=ERR_ACCESS_DENIED",
        "CancelDownload d2"}},
      {R"({"id":"d3","url":"https://files.example/c","filename":"c","source":"none"})", DownloadPolicy::Accept, true, 5,
       {"Download state=failed message=the platform cannot own this download code=ERR_QEL_DOWNLOAD_DISCARDED",
        "CancelDownload d3"}},
  };
  for (const Case& c : cases) {
    CoordinatorTable t;
    if (!c.data_directory) t.table.data_directory.reset();
    const OfferOutcome outcome = t.offer(std::string(c.offer), c.policy);
    ASSERT_EQ(outcome.kind, OfferOutcome::Kind::Taken) << c.offer;
    EXPECT_EQ(describe(outcome.outputs), c.outputs) << c.offer;
    ASSERT_EQ(t.table.downloads.size(), 1u);
    EXPECT_EQ(t.table.downloads[0].state, c.state) << c.offer;
    // Nobody hears a refused or unheard download again.
    if (c.state == 5) {
      EXPECT_TRUE(t.table.downloads[0].settled) << c.offer;
    }
    EXPECT_EQ(outcome.refusal.has_value(), c.offer == kRefused) << c.offer;
  }
}

TEST_F(Coordinator, BlobUrlsInAnyCaseAreGrantedWithoutTheHostList) {
  for (std::string_view url : {"blob:https://other.example/1", "BLOB:x", "Blob:y"}) {
    CoordinatorTable t;
    const OfferOutcome outcome =
        t.offer(fmt::format(R"({{"id":"b","url":"{}","filename":"f"}})", url), DownloadPolicy::Accept);
    EXPECT_FALSE(outcome.refusal) << url;
    EXPECT_EQ(t.state_of("b"), 1) << url;
  }
  CoordinatorTable t;
  EXPECT_TRUE(t.offer(R"({"id":"b","url":"blobs:x","filename":"f"})", DownloadPolicy::Accept).refusal);
}

TEST_F(Coordinator, MalformedAndDuplicateOffersMakeNoRecord) {
  for (std::string_view bad : {R"({"id":"x","url":"https://files.example/"})", R"({})", R"([1])", R"("offer")",
                               R"({"id":7,"url":"https://files.example/","filename":"f"})"}) {
    EXPECT_EQ(offer(std::string(bad), DownloadPolicy::Accept).kind, OfferOutcome::Kind::Malformed) << bad;
  }
  EXPECT_TRUE(table.downloads.empty());
  EXPECT_EQ(offer(std::string(kGranted), DownloadPolicy::Ask).kind, OfferOutcome::Kind::Taken);
  const OfferOutcome again = offer(std::string(kGranted), DownloadPolicy::Ask);
  EXPECT_EQ(again.kind, OfferOutcome::Kind::Duplicate);
  EXPECT_TRUE(again.outputs.empty());
  // The same id from another web view is a download of its own.
  EXPECT_EQ(offer(std::string(kGranted), DownloadPolicy::Ask, 6).kind, OfferOutcome::Kind::Taken);
  EXPECT_EQ(table.downloads.size(), 2u);
}

// The staging side's record of the downloads it was told of.
struct StagingRecord final : DownloadStaging {
  void download_ended(records::NodeId node, std::string_view id) override {
    ended.push_back(fmt::format("{} {}", node, id));
  }
  std::vector<std::string> ended;
};

TEST_F(Coordinator, AnAcceptedDownloadIsStagedStartedAndPublished) {
  auto staging = std::make_shared<StagingRecord>();
  table.staging = staging;
  offer(std::string(kGranted), DownloadPolicy::Accept);
  DownloadOutputs out = take_file_answer(table, kPrepareStaging, 4, "d1", true, "/s/a.zip.part", 0, "");
  EXPECT_EQ(describe(out), (std::vector<std::string>{"StartDownload d1 /s/a.zip.part"}));
  EXPECT_EQ(state_of("d1"), 2);
  table.requests.emplace(9, SentRequest{4, "d1", kStartDownload});
  // A reply from another node is refused and leaves the request waiting.
  EXPECT_EQ(handle_reply(table, 5, 9, std::nullopt).error(), "web view: a download reply came from node 5, not 4");
  out = handle_reply(table, 4, 9, std::nullopt).value();
  EXPECT_EQ(describe(out), (std::vector<std::string>{"Download state=started bytes=10"}));
  EXPECT_EQ(state_of("d1"), 3);
  out = take_end(table, 4, parsed(R"({"id":"d1","outcome":"finished","bytes":12})")).value();
  EXPECT_EQ(describe(out), (std::vector<std::string>{"file publish /data/downloads/d1/a.zip"}));
  EXPECT_EQ(state_of("d1"), 4);
  out = take_file_answer(table, kPublishStaged, 4, "d1", true, "/data/downloads/d1/a.zip", 12, "");
  EXPECT_EQ(describe(out),
            (std::vector<std::string>{"Download state=finished bytes=12 path=/data/downloads/d1/a.zip"}));
  EXPECT_TRUE(table.downloads.empty());
  EXPECT_TRUE(table.requests.empty());
  EXPECT_EQ(staging->ended, (std::vector<std::string>{"4 d1", "4 d1"})) << "at the web view's end and at the last step";
}

TEST_F(Coordinator, EndsAndRepliesThatFail) {
  // A failure without a code is a network failure; without a staged file
  // the download ends at once.
  offer(std::string(kGranted), DownloadPolicy::Ask);
  DownloadOutputs out = take_end(table, 4, parsed(R"({"id":"d1","outcome":"failed","message":"reset"})")).value();
  EXPECT_EQ(describe(out),
            (std::vector<std::string>{"Download state=failed bytes=10 message=reset code=ERR_QEL_DOWNLOAD_NETWORK"}));
  EXPECT_TRUE(table.downloads.empty());

  // With a staged file the failure waits for the discard.
  offer(std::string(kGranted), DownloadPolicy::Accept);
  (void)take_file_answer(table, kPrepareStaging, 4, "d1", true, "/s/a.part", 0, "");
  out = take_end(table, 4, parsed(R"({"id":"d1","outcome":"failed","code":"E_DISK"})")).value();
  EXPECT_EQ(describe(out), (std::vector<std::string>{"file discard /data/downloads/d1/a.zip"}));
  EXPECT_EQ(state_of("d1"), 6);
  out = take_file_answer(table, kDiscardStaged, 4, "d1", true, "", 0, "");
  EXPECT_EQ(describe(out), (std::vector<std::string>{"Download state=failed bytes=10 message= code=E_DISK"}));
  EXPECT_TRUE(table.downloads.empty());

  // A start that the web view refuses is cancelled.
  offer(std::string(kGranted), DownloadPolicy::Accept);
  (void)take_file_answer(table, kPrepareStaging, 4, "d1", true, "/s/a.part", 0, "");
  table.requests.emplace(3, SentRequest{4, "d1", kStartDownload});
  out = handle_reply(table, 4, 3, std::string(kWebViewDidNotAnswer)).value();
  EXPECT_EQ(describe(out), (std::vector<std::string>{
                               "Download state=failed bytes=10 message=the web view did not answer "
                               "code=ERR_QEL_DOWNLOAD_NETWORK",
                               "CancelDownload d1"}));
  // Its end discards the staged file, and the settled download says no more.
  out = take_end(table, 4, parsed(R"({"id":"d1","outcome":"finished"})")).value();
  EXPECT_EQ(describe(out), (std::vector<std::string>{"file discard /data/downloads/d1/a.zip"}));
  out = take_file_answer(table, kDiscardStaged, 4, "d1", true, "", 0, "");
  EXPECT_TRUE(describe(out).empty());
  EXPECT_TRUE(table.downloads.empty());

  // Ends that do not read are malformed; one for an unknown download is
  // nothing.
  for (std::string_view bad : {R"({"id":"d1"})", R"({"id":"d1","outcome":"done"})", R"({"outcome":"failed"})"}) {
    EXPECT_FALSE(take_end(table, 4, parsed(bad))) << bad;
  }
  EXPECT_TRUE(take_end(table, 4, parsed(R"({"id":"zz","outcome":"failed"})")).value().empty());
}

TEST_F(Coordinator, AFinishWithoutAStagedFileFails) {
  offer(std::string(kGranted), DownloadPolicy::Accept);
  table.downloads[0].state = to_byte(DownloadState::Receiving);
  const DownloadOutputs out = take_end(table, 4, parsed(R"({"id":"d1","outcome":"finished"})")).value();
  EXPECT_EQ(describe(out), (std::vector<std::string>{"Download state=failed bytes=10 message=the download finished "
                                                     "without a staged file code=ERR_QEL_DOWNLOAD_DESTINATION"}));
  EXPECT_TRUE(table.downloads.empty());
}

}  // namespace
}  // namespace qel_core::net
