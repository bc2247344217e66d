/*
 * Drives the download coordinator through its free functions over one DownloadTable, with no web
 * view, file thread or clock: each test plays those parts itself by passing in JSON, file answers,
 * replies and times. The functions change the table and return outputs, which describe() flattens
 * into short text lines so that a test can compare both content and order. A download usually goes
 * offer, decide, prepared, request and reply for the start, end, then file_done, and a test that
 * skips or reorders a step does so to reach an edge case. Smaller tests first pin the parsing and
 * naming helpers that the coordinator's paths depend on.
 */
#include "qel_core/net/downloads.h"
#include "qel_core/net/download_files.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qel_core/records/event_kind.h"

namespace qel_core::net {
namespace {

// 255 is the result for text that matches no keyword. The near misses pin an exact match: "Page"
// rules out folding case, "page " rules out trimming, and "transferred" rules out accepting a
// keyword as a prefix.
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

// Takes the parse result without a check, so callers must pass well-formed JSON. Tests of
// malformed offers and ends still use valid JSON of the wrong shape.
JsonValue parsed(std::string_view text) { return qel_util::json::parse(text).value(); }

// The limit counts characters of the result, not bytes of the id: 63 letters, a two-byte character
// and "zz" give 63 letters and one "_", which is 64, and "zz" is cut. An empty id still yields
// "_", so the path never gets an empty component, and dots are replaced, so ".." cannot climb to
// the parent folder.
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

// Both slash styles separate components, so "dir/sub\name.tar.gz" gives "name.tar.gz". A last
// component that is empty, "." or ".." falls back to "download". A broken byte also discards the
// whole name, unlike in a folder name, where it turns into one "_".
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

// The number's value decides, not how it was written, so 12.0 counts as 12. A number too large for
// 64 bits, such as 1e30, is clamped to the maximum instead of being rejected, while fractions,
// negatives, strings, booleans and null give no number at all.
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
  // The lines keep the order of the outputs, so comparing two lists also checks which output comes
  // first.
  std::vector<std::string> lines;
  for (const DownloadOutput& output : outputs) {
    if (const auto* event = std::get_if<records::ElementEvent>(&output)) {
      std::string line = std::string(records::name(event->kind));
      if (const auto* fields = std::get_if<records::FieldList>(&event->payload)) {
        for (const records::Field& field : fields->fields) {
          // These four fields are left out to keep expected lines short, so a comparison of lines
          // says nothing about them in a field-list event. An event with a Json payload, such as
          // DownloadPending, is printed whole and does show them.
          if (field.key == "id" || field.key == "url" || field.key == "filename" || field.key == "source") continue;
          if (const auto* text = std::get_if<std::string>(&field.value)) line += " " + field.key + "=" + *text;
          if (const auto* number = std::get_if<double>(&field.value)) line += fmt::format(" {}={}", field.key, *number);
        }
      } else if (const auto* json = std::get_if<records::Json>(&event->payload)) {
        line += " " + qel_util::json::to_string(json->value);
      }
      lines.push_back(line);
    } else if (const auto* answer = std::get_if<DownloadAnswer>(&output)) {
      // An empty answer is the success case, printed as "ok" so that it stands out from an error
      // code or message.
      lines.push_back("answer " + (answer->value.empty() ? std::string("ok") : answer->value));
    } else if (const auto* request = std::get_if<WebViewRequest>(&output)) {
      // The staging file is printed for a start because the web view writes there; a cancel needs
      // just the id.
      lines.push_back(request->operation == kStartDownload ? "StartDownload " + request->id + " " + request->staging
                                                           : "CancelDownload " + request->id);
    } else if (const auto* command = std::get_if<FileCommand>(&output)) {
      // Publishing names the staged file, while the default branch, used for removal, names the
      // staging directory that holds it.
      switch (command->step) {
        case kPrepareStaging:
          // The optional suffixes show how a destination was chosen: " beneath" appears when a
          // grant travels with the command, and " mkdir" when the file thread may create the
          // folders.
          lines.push_back(fmt::format("file prepare {}{}{}{}", command->destination,
                                      command->granted ? " beneath " + std::string(command->granted->fault_subject()) : std::string(),
                                      command->overwrite ? " overwrite" : "",
                                      command->create_directories ? " mkdir" : ""));
          break;
        case kPublishStaged:
          lines.push_back(fmt::format("file publish {} from {}{}", command->destination, command->staging.file,
                                      command->declared ? fmt::format(" declared {}", *command->declared) : ""));
          break;
        default: lines.push_back("file remove " + command->staging.path); break;
      }
    }
  }
  return lines;
}

using Lines = std::vector<std::string>;

// A waiter for a decision: its answer travels as an output, so the test
// reads it there; this one only marks that it was handed over.
PendingDecision waiter() {
  // The callback drops its argument, so a test that expects an answer has to look for an "answer
  // ..." line in the outputs.
  return [](std::string) {};
}

// The base time for the timeout arithmetic: an offer made at 50 expires at 110, sixty seconds
// later.
constexpr records::Instant kOffered{50, 0};

// Kept apart from the gtest fixture so that table-driven tests can build a fresh coordinator for
// each case inside a loop. The helpers default to node 4 and download "d1", and those taking a
// time default to kOffered, so a test spells out just what differs.
struct CoordinatorTable {
  DownloadTable table;
  access::GrantScope grants{.main = restricted()};

  // Starts from no capabilities and adds one web view host, files.example. Offers from
  // other.example are refused because of this list.
  static access::Capabilities restricted() {
    access::Capabilities caps = access::deny_all_capabilities();
    caps.webview = access::WebViewGrant{{"files.example"}, false, false, {}};
    return caps;
  }
  // Automatic acceptances build their destination under this directory, for example
  // /data/downloads/d1/a.zip. A test resets it to reach the failure for an app without one.
  CoordinatorTable() { table.data_directory = "/data"; }

  OfferOutcome offer(std::string json, DownloadPolicy policy, records::NodeId node = 4) {
    return take_offer(table, OfferContext{&grants, policy, kOffered}, node, parsed(json));
  }
  // Gives 255 when the table holds no such record, so asking about a download that has gone does
  // not dereference null.
  std::uint8_t state_of(std::string_view id, records::NodeId node = 4) {
    const Download* d = find_download(table, node, id);
    return d ? d->state : 255;
  }
  // No path means cancel. With the default empty check a path is accepted as it stands and the
  // command carries no grant.
  Lines decide(std::optional<std::string> path, bool overwrite = false, std::string id = "d1",
               const DestinationCheck& check = {}) {
    // The net:: prefix is required: inside this struct the plain name would find the member
    // function and hide the free one.
    return describe(net::decide(table, DownloadDecision{4, std::move(id), std::move(path), overwrite, waiter()}, check));
  }
  // Plays the file thread reporting that the staging area is ready. The paths stay those of "d1"
  // whatever id is passed, which matters when reading the expected lines of a test that passes
  // another id.
  Lines prepared(std::string id = "d1", records::Instant now = kOffered) {
    FileSignal answer{FileSignal::kPrepared, 4, std::move(id)};
    answer.path = "/s/.qel-download-d1";
    answer.file = "/s/.qel-download-d1/a.zip";
    return describe(take_file_answer(table, answer, now));
  }
  // The false in the fourth place marks the step as failed; the other helpers leave that field at
  // its default. The step tells the coordinator which piece of file work failed.
  Lines file_failed(std::uint8_t step, std::string message, records::Instant now = kOffered) {
    FileSignal answer{step, 4, "d1", false};
    answer.message = std::move(message);
    return describe(take_file_answer(table, answer, now));
  }
  // For a publish, bytes is the size that was written and declared the size it is checked against.
  // Without a declared size no comparison is made.
  Lines file_done(std::uint8_t step, std::uint64_t bytes = 0, std::optional<std::uint64_t> declared = {}) {
    FileSignal answer{step, 4, "d1"};
    answer.bytes = bytes;
    answer.declared = declared;
    return describe(take_file_answer(table, answer, kOffered));
  }
  // Plays the core sending a WebViewRequest from the outputs. The reply must quote the returned
  // id, and the thirty-second limit runs from the time given here, so a test that never calls this
  // sees no request time out.
  std::uint64_t request(std::uint8_t operation, records::Instant now = kOffered) {
    return register_request(table, WebViewRequest{4, "d1", operation, {}}, now);
  }
  // Unwraps the result, which holds because the reply comes from node 4, the node the request was
  // registered for. The test of a foreign node calls handle_reply directly to read the error.
  Lines reply(std::uint64_t id, std::optional<std::string> failure = {}, records::Instant now = kOffered) {
    return describe(handle_reply(table, 4, id, std::move(failure), now).value());
  }
  // Unwraps as well, so the JSON must have a readable id and outcome. The test of malformed ends
  // calls take_end itself.
  Lines end(std::string_view json) { return describe(take_end(table, 4, parsed(json)).value()); }
  Lines tick_at(std::uint64_t secs) { return describe(net::tick(table, records::Instant{secs, 0})); }
};

// Inherits the helpers so that tests call them unqualified, with a new table for each test.
struct Coordinator : ::testing::Test, CoordinatorTable {};

// The 10 bytes declared here come back later as "declared 10" in the publish command.
constexpr std::string_view kGranted =
    R"({"id":"d1","url":"https://files.example/a.zip","filename":"a.zip","bytes":10})";
constexpr std::string_view kRefused = R"({"id":"d2","url":"https://other.example/b.zip","filename":"b.zip"})";

// Covers policy, grant, data directory and source together. Accepting fails at once when the host
// is not granted, no data directory exists or the source is "none", and the script then hears the
// failure before the web view is told to cancel. Without a listener there is no event, just the
// cancel.
TEST_F(Coordinator, AnOfferIsDecidedByTheGrantAndTheWebViewsListeners) {
  struct Case {
    std::string_view offer;
    DownloadPolicy policy;
    bool data_directory;
    DownloadState state;
    Lines outputs;
  };
  // The text after "the download " in the refusal event. It names the host and the setting to
  // change, so the wording itself is under test.
  const std::string refusal =
      "https://other.example/b.zip is not granted: add `other.example` to capabilities.webview.hosts in qel.json";
  const std::vector<Case> cases = {
      {kGranted, DownloadPolicy::Ask, true, DownloadState::Offered,
       {R"(DownloadPending {"bytes":10,"filename":"a.zip","id":"d1","method":null,"mime_type":null,)"
        R"("source":"transfer","url":"https://files.example/a.zip"})"}},
      {kGranted, DownloadPolicy::Accept, true, DownloadState::Accepted,
       {"file prepare /data/downloads/d1/a.zip mkdir"}},
      {R"({"id":"a/b c","url":"https://files.example/x","filename":".."})", DownloadPolicy::Accept, true,
       DownloadState::Accepted, {"file prepare /data/downloads/a_b_c/download mkdir"}},
      {kGranted, DownloadPolicy::Accept, false, DownloadState::Stopping,
       {"Download state=failed path= message=the app has no data directory for downloads "
        "code=ERR_QEL_DOWNLOAD_DESTINATION",
        "CancelDownload d1"}},
      {kGranted, DownloadPolicy::NoListener, true, DownloadState::Stopping, {"CancelDownload d1"}},
      {kRefused, DownloadPolicy::NoListener, true, DownloadState::Stopping, {"CancelDownload d2"}},
      {kRefused, DownloadPolicy::Accept, true, DownloadState::Stopping,
       {"Download state=failed path= message=the download " + refusal + " code=ERR_ACCESS_DENIED",
        "CancelDownload d2"}},
      {R"({"id":"d3","url":"https://files.example/c","filename":"c","source":"none"})", DownloadPolicy::Accept, true,
       DownloadState::Stopping,
       {"Download state=failed path= message=the platform cannot own this download code=ERR_QEL_DOWNLOAD_DISCARDED",
        "CancelDownload d3"}},
  };
  for (const Case& c : cases) {
    CoordinatorTable t;
    if (!c.data_directory) t.table.data_directory.reset();
    const OfferOutcome outcome = t.offer(std::string(c.offer), c.policy);
    ASSERT_EQ(outcome.kind, OfferOutcome::Kind::Taken) << c.offer;
    EXPECT_EQ(describe(outcome.outputs), c.outputs) << c.offer;
    // A refused offer still has its record, because the web view has yet to confirm the stop. This
    // is an ASSERT since the checks below index the first entry.
    ASSERT_EQ(t.table.downloads.size(), 1u);
    EXPECT_EQ(t.table.downloads[0].state, to_byte(c.state)) << c.offer;
    // Nobody hears a refused or unheard download again.
    if (c.state == DownloadState::Stopping) {
      EXPECT_TRUE(t.table.downloads[0].settled) << c.offer;
    }
    // The refusal is reported apart from the outputs: with no listener, the refused offer emits
    // nothing but a cancel and yet carries its refusal.
    EXPECT_EQ(outcome.refusal.has_value(), c.offer == kRefused) << c.offer;
  }
}

// The first URL embeds other.example, which is not granted, and is accepted all the same, so the
// scheme alone decides. "blobs:x" shows that the colon belongs to the match and a mere prefix is
// not enough.
TEST_F(Coordinator, BlobUrlsInAnyCaseAreGrantedWithoutTheHostList) {
  for (std::string_view url : {"blob:https://other.example/1", "BLOB:x", "Blob:y"}) {
    CoordinatorTable t;
    const OfferOutcome outcome =
        t.offer(fmt::format(R"({{"id":"b","url":"{}","filename":"f"}})", url), DownloadPolicy::Accept);
    EXPECT_FALSE(outcome.refusal) << url;
    EXPECT_EQ(t.state_of("b"), to_byte(DownloadState::Accepted)) << url;
  }
  CoordinatorTable t;
  EXPECT_TRUE(t.offer(R"({"id":"b","url":"blobs:x","filename":"f"})", DownloadPolicy::Accept).refusal);
}

// The bad offers are valid JSON that lacks a filename, is not an object, or has an id that is a
// number or empty. None may leave a record behind. A record is identified by node and id together,
// so "d1" may exist once per node.
TEST_F(Coordinator, MalformedAndDuplicateOffersMakeNoRecord) {
  for (std::string_view bad : {R"({"id":"x","url":"https://files.example/"})", R"({})", R"([1])", R"("offer")",
                               R"({"id":7,"url":"https://files.example/","filename":"f"})",
                               R"({"id":"","url":"https://files.example/","filename":"f"})"}) {
    EXPECT_EQ(offer(std::string(bad), DownloadPolicy::Accept).kind, OfferOutcome::Kind::Malformed) << bad;
  }
  EXPECT_TRUE(table.downloads.empty());
  EXPECT_EQ(offer(std::string(kGranted), DownloadPolicy::Ask).kind, OfferOutcome::Kind::Taken);
  // A duplicate leaves the first record as it was, even when the second
  // would be refused.
  const OfferOutcome again =
      offer(R"({"id":"d1","url":"https://other.example/x","filename":"x"})", DownloadPolicy::Accept);
  EXPECT_EQ(again.kind, OfferOutcome::Kind::Duplicate);
  EXPECT_TRUE(again.outputs.empty());
  EXPECT_FALSE(again.refusal);
  // The URL of the first offer must survive; a duplicate that overwrote it would swap the source
  // under a decision already pending.
  EXPECT_EQ(table.downloads[0].url, "https://files.example/a.zip");
  EXPECT_EQ(state_of("d1"), to_byte(DownloadState::Offered));
  // The same id from another web view is a download of its own.
  EXPECT_EQ(offer(std::string(kGranted), DownloadPolicy::Ask, 6).kind, OfferOutcome::Kind::Taken);
  EXPECT_EQ(table.downloads.size(), 2u);
}

// The staging side's record of the downloads it was told of.
struct StagingRecord final : DownloadStaging {
  void download_released(records::NodeId node, std::string_view id) override {
    told.push_back(fmt::format("released {} {}", node, id));
  }
  void download_ended(records::NodeId node, std::string_view id) override {
    told.push_back(fmt::format("ended {} {}", node, id));
  }
  // Both calls go into one list, so the test can check that a release comes before the end.
  std::vector<std::string> told;
};

// The whole successful path: Accepted, Starting, Started, Publishing, then no record. The script
// sees "started" when the web view confirms and "finished" when the file thread has published, not
// when the transfer ends.
TEST_F(Coordinator, AnAcceptedDownloadIsStagedStartedAndPublished) {
  auto staging = std::make_shared<StagingRecord>();
  table.staging = staging;
  offer(std::string(kGranted), DownloadPolicy::Accept);
  EXPECT_EQ(prepared(), (Lines{"StartDownload d1 /s/.qel-download-d1/a.zip"}));
  EXPECT_EQ(state_of("d1"), to_byte(DownloadState::Starting));
  const std::uint64_t start = request(kStartDownload);
  // A reply from another node is refused and leaves the request waiting.
  EXPECT_EQ(handle_reply(table, 5, start, std::nullopt, kOffered).error(),
            "web view: a download reply came from node 5, not 4");
  EXPECT_EQ(reply(start), (Lines{"Download state=started path=/data/downloads/d1/a.zip"}));
  EXPECT_EQ(state_of("d1"), to_byte(DownloadState::Started));
  // The 12 in the end message does not reach the outputs: the publish command carries the 10
  // declared in the offer, and the finished event reports the size the file thread gives.
  EXPECT_EQ(end(R"({"id":"d1","outcome":"finished","bytes":12})"),
            (Lines{"file publish /data/downloads/d1/a.zip from /s/.qel-download-d1/a.zip declared 10"}));
  EXPECT_EQ(state_of("d1"), to_byte(DownloadState::Publishing));
  EXPECT_EQ(file_done(FileSignal::kPublished, 10),
            (Lines{"Download state=finished path=/data/downloads/d1/a.zip bytes=10"}));
  // The record and the answered request must both be gone, or later ticks would still have them to
  // look at.
  EXPECT_TRUE(table.downloads.empty());
  EXPECT_TRUE(table.requests.empty());
  EXPECT_EQ(staging->told, (Lines{"released 4 d1", "ended 4 d1"}));
}

// The decisions are made in order and only the last one's outputs are compared. A decision that
// cannot apply is answered at once with an error and leaves the state alone, so a source-none
// download stays Offered and can still be cancelled.
TEST_F(Coordinator, DecisionsAreAnsweredByTheDownloadsStateAndSource) {
  struct Case {
    const char* name;
    std::string_view offer;
    std::vector<std::optional<std::string>> decisions;  // none: cancel
    Lines last;                                          // the last decision's outputs
    DownloadState state;
  };
  constexpr std::string_view kNone = R"({"id":"d1","url":"https://files.example/c","filename":"c","source":"none"})";
  // When an accepted download is cancelled, the error line answers the earlier acceptance, whose
  // wait is over. The cancel's own answer is not among these outputs because it waits for the
  // stop. A path chosen by the script is prepared without " mkdir", unlike an automatic one.
  const std::vector<Case> cases = {
      {"accepting", kGranted, {"/home/u/a.zip"}, {"file prepare /home/u/a.zip"}, DownloadState::Accepted},
      {"accepting twice", kGranted, {"/home/u/a.zip", "/home/u/b.zip"}, {"answer ERR_QEL_DOWNLOAD_STATE"},
       DownloadState::Accepted},
      {"a source the platform cannot own", kNone, {"/home/u/c"}, {"answer ERR_QEL_DOWNLOAD_DISCARDED"},
       DownloadState::Offered},
      {"cancelling an offer", kGranted, {std::nullopt}, {"CancelDownload d1"}, DownloadState::Stopping},
      {"cancelling an accepted download answers the acceptance",
       kGranted,
       {"/home/u/a.zip", std::nullopt},
       {"answer ERR_QEL_DOWNLOAD_STATE", "CancelDownload d1"},
       DownloadState::Stopping},
      {"cancelling twice", kGranted, {std::nullopt, std::nullopt}, {"answer ERR_QEL_DOWNLOAD_STATE"},
       DownloadState::Stopping},
      {"a cancelled source-none download", kNone, {std::nullopt}, {"CancelDownload d1"}, DownloadState::Stopping},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoordinatorTable t;
    t.offer(std::string(c.offer), DownloadPolicy::Ask);
    Lines last;
    for (const auto& decision : c.decisions) last = t.decide(decision);
    EXPECT_EQ(last, c.last);
    EXPECT_EQ(t.state_of("d1"), to_byte(c.state));
  }
  EXPECT_EQ(decide("/home/u/x", false, "unknown"), (Lines{"answer ERR_QEL_DOWNLOAD_STATE"}));
  EXPECT_EQ(decide(std::nullopt, false, "unknown"), (Lines{"answer ERR_QEL_DOWNLOAD_STATE"}));
}

// A refused destination must leave the offer as it was, with no destination stored, so that the
// script can try another path, as the second decision does.
TEST_F(Coordinator, ADestinationTheAppMayNotWriteIsRefusedAndTheOfferStaysOpen) {
  offer(std::string(kGranted), DownloadPolicy::Ask);
  std::vector<std::string> checked;
  // The check grants what lies under /home/u, a relative path beneath it:
  // the file goes with the grant, to where the check looked.
  const DestinationCheck only_home = [&](std::string_view path) -> std::expected<access::CheckedPath, std::string> {
    checked.emplace_back(path);
    if (path.starts_with("/")) return std::unexpected(std::string("not granted"));
    return access::CheckedPath::for_testing({{"/home/u", std::string(path)}}, access::FsMode::Write, std::string(path));
  };
  EXPECT_EQ(decide("/etc/cron.d/x", false, "d1", only_home), (Lines{"answer ERR_ACCESS_DENIED"}));
  EXPECT_EQ(state_of("d1"), to_byte(DownloadState::Offered));
  EXPECT_FALSE(table.downloads[0].destination);
  EXPECT_EQ(decide("notes/a.zip", true, "d1", only_home),
            (Lines{"file prepare notes/a.zip beneath notes/a.zip overwrite"}));
  // The check runs once per decision and sees the path exactly as the script gave it.
  EXPECT_EQ(checked, (Lines{"/etc/cron.d/x", "notes/a.zip"}));
}

// The cancel moves through two confirmations: the web view's reply starts the removal of the
// staging area, and the file thread's answer to that releases "answer ok" and the cancelled event.
// Answering sooner would tell the script that all is gone while the staged file might still exist.
TEST_F(Coordinator, ACancelIsAnsweredOnlyOnceTheWebViewStoppedAndTheStagingWent) {
  offer(std::string(kGranted), DownloadPolicy::Ask);
  decide("/home/u/a.zip");
  EXPECT_EQ(prepared(), (Lines{"StartDownload d1 /s/.qel-download-d1/a.zip"}));
  EXPECT_EQ(decide(std::nullopt), (Lines{"answer ERR_QEL_DOWNLOAD_STATE", "CancelDownload d1"}));
  const std::uint64_t cancel = request(kCancelDownload);
  EXPECT_EQ(reply(cancel), (Lines{"file remove /s/.qel-download-d1"}));
  EXPECT_EQ(state_of("d1"), to_byte(DownloadState::Cleaning));
  EXPECT_EQ(file_done(FileSignal::kStagingRemoved),
            (Lines{"answer ok", "Download state=cancelled path=/home/u/a.zip reason=app"}));
  EXPECT_TRUE(table.downloads.empty());
}

// The download was accepted by policy, so no earlier waiter needs an answer and the cancel yields
// one line. The "failed" end then serves as the confirmation of the stop, which is why the script
// hears cancelled with reason app and not a failure.
TEST_F(Coordinator, ACancelDuringStagingEndsInCleaning) {
  offer(std::string(kGranted), DownloadPolicy::Accept);
  EXPECT_EQ(decide(std::nullopt), (Lines{"CancelDownload d1"}));
  // The staging area made meanwhile is kept for the stop, not started.
  EXPECT_TRUE(prepared().empty());
  EXPECT_EQ(end(R"({"id":"d1","outcome":"failed"})"), (Lines{"file remove /s/.qel-download-d1"}));
  EXPECT_EQ(file_done(FileSignal::kStagingRemoved),
            (Lines{"answer ok", "Download state=cancelled path=/data/downloads/d1/a.zip reason=app"}));
}

// In the first three cases the web view has nothing left to stop, so the staging area goes first
// and the event follows. A refused start is the exception: it is reported at once along with a
// cancel, and the later removal is silent.
TEST_F(Coordinator, FailuresRemoveTheStagingAreaBeforeTheScriptHearsThem) {
  struct Case {
    const char* name;
    std::function<Lines(CoordinatorTable&)> fault;
    Lines first;    // the fault's outputs
    Lines removed;  // after the staging area went
  };
  // Brings a prepared download to Publishing, so the case can then play the file thread's answer.
  const auto published = [](CoordinatorTable& t) {
    (void)t.reply(t.request(kStartDownload));
    (void)t.end(R"({"id":"d1","outcome":"finished"})");
  };
  // The size case writes 12 bytes against a declared 10. In the transfer case the code "E_DISK"
  // from the end message passes through unchanged, while the other cases get a code chosen by the
  // coordinator.
  const std::vector<Case> cases = {
      {"a size that differs from the declared one",
       [&](CoordinatorTable& t) {
         published(t);
         return t.file_done(FileSignal::kPublished, 12, 10);
       },
       {"file remove /s/.qel-download-d1"},
       {"Download state=failed path=/data/downloads/d1/a.zip message=the download wrote 12 bytes, not 10 "
        "code=ERR_QEL_DOWNLOAD_SIZE"}},
      {"a publish the file thread refused",
       [&](CoordinatorTable& t) {
         published(t);
         return t.file_failed(FileSignal::kPublished, "`/x` exists; pass overwrite to replace it");
       },
       {"file remove /s/.qel-download-d1"},
       {"Download state=failed path=/data/downloads/d1/a.zip message=`/x` exists; pass overwrite to replace it "
        "code=ERR_QEL_DOWNLOAD_DESTINATION"}},
      {"a transfer that failed with its code",
       [](CoordinatorTable& t) { return t.end(R"({"id":"d1","outcome":"failed","code":"E_DISK","message":"m"})"); },
       {"file remove /s/.qel-download-d1"},
       {"Download state=failed path=/data/downloads/d1/a.zip message=m code=E_DISK"}},
      {"a start the web view refused",
       [](CoordinatorTable& t) { return t.reply(t.request(kStartDownload), "no disk"); },
       {"Download state=failed path=/data/downloads/d1/a.zip message=no disk code=ERR_QEL_DOWNLOAD_DESTINATION",
        "CancelDownload d1"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoordinatorTable t;
    t.offer(std::string(kGranted), DownloadPolicy::Accept);
    (void)t.prepared();
    EXPECT_EQ(c.fault(t), c.first);
    if (c.removed.empty()) {
      // The stop comes first: its end removes the staging area, and the
      // download that failed says nothing more.
      EXPECT_EQ(t.end(R"({"id":"d1","outcome":"finished"})"), (Lines{"file remove /s/.qel-download-d1"}));
    }
    // Whatever the fault, the answer to the removal is what takes the record out of the table.
    EXPECT_EQ(t.file_done(FileSignal::kStagingRemoved), c.removed);
    EXPECT_TRUE(t.table.downloads.empty());
  }
}

// The first failure keeps the lead and its code, with the cleanup error appended to the message.
// As the end message has no code, the network code is used. The record is dropped even though the
// staging area could not be removed, so nothing retries it.
TEST_F(Coordinator, AFailedCleanupIsToldWithTheFirstFailure) {
  offer(std::string(kGranted), DownloadPolicy::Accept);
  (void)prepared();
  (void)end(R"({"id":"d1","outcome":"failed","message":"reset"})");
  EXPECT_EQ(file_failed(FileSignal::kStagingRemoved, "busy"),
            (Lines{"Download state=failed path=/data/downloads/d1/a.zip message=reset; the staging cleanup failed: busy "
                   "code=ERR_QEL_DOWNLOAD_NETWORK"}));
  EXPECT_TRUE(table.downloads.empty());
}

// The waiter gets the file thread's message itself, and the stored destination is cleared so that
// the script can choose again. The failure comes at 70, so the new deadline is 70 + 60 = 130 in
// place of the original 110.
TEST_F(Coordinator, AFailedStagingSendsAScriptsDecisionBackToTheOffer) {
  offer(std::string(kGranted), DownloadPolicy::Ask);
  decide("/home/u/a.zip");
  EXPECT_EQ(file_failed(FileSignal::kPrepared, "`/home/u` is not a directory to write into", {70, 0}),
            (Lines{"answer `/home/u` is not a directory to write into"}));
  EXPECT_EQ(state_of("d1"), to_byte(DownloadState::Offered));
  EXPECT_FALSE(table.downloads[0].destination);
  EXPECT_EQ(table.downloads[0].deadline, (records::Instant{130, 0})) << "a fresh minute from the failure";
  // An automatic acceptance has nobody to ask again.
  CoordinatorTable t;
  t.offer(std::string(kGranted), DownloadPolicy::Accept);
  EXPECT_EQ(t.file_failed(FileSignal::kPrepared, "full"),
            (Lines{"Download state=failed path=/data/downloads/d1/a.zip message=full code=ERR_QEL_DOWNLOAD_DESTINATION",
                   "CancelDownload d1"}));
}

// Offered at 50, the download expires at 110 exactly: the tick at 109 does nothing and the one at
// 110 cancels. The event has an empty path because no destination was ever chosen, and it waits
// for the web view to confirm the stop.
TEST_F(Coordinator, AnUndecidedOfferIsCancelledAfterAMinute) {
  offer(std::string(kGranted), DownloadPolicy::Ask);
  EXPECT_TRUE(tick_at(109).empty());
  EXPECT_EQ(tick_at(110), (Lines{"CancelDownload d1"}));
  EXPECT_EQ(state_of("d1"), to_byte(DownloadState::Stopping));
  EXPECT_TRUE(tick_at(200).empty()) << "once";
  EXPECT_EQ(reply(request(kCancelDownload, {110, 0})), (Lines{"Download state=cancelled path= reason=timeout"}));
}

// The limit runs from the registration at 60, not from the offer, so it falls at 60 + 30 = 90. The
// waiting decision is answered first, then the event and the cancel follow. The request is erased,
// which is why the late reply finds nothing to act on.
TEST_F(Coordinator, AStartTheWebViewDoesNotConfirmFailsAfterThirtySeconds) {
  offer(std::string(kGranted), DownloadPolicy::Ask);
  decide("/home/u/a.zip");
  (void)prepared();
  const std::uint64_t start = request(kStartDownload, {60, 0});
  EXPECT_TRUE(tick_at(89).empty());
  EXPECT_EQ(tick_at(90), (Lines{"answer ETIMEDOUT",
                                "Download state=failed path=/home/u/a.zip message=the platform did not answer the "
                                "download code=ETIMEDOUT",
                                "CancelDownload d1"}));
  EXPECT_FALSE(table.requests.contains(start));
  // A late confirmation of the start changes nothing.
  EXPECT_TRUE(reply(start).empty());
  EXPECT_EQ(state_of("d1"), to_byte(DownloadState::Stopping));
}

// Unlike a start, a timed-out cancel keeps its request, since the web view may still be writing.
// The script's waiter is released at 90 with ETIMEDOUT, so the final reply brings the cancelled
// event but no second answer. No staging area was made, so none is removed.
TEST_F(Coordinator, AStopTheWebViewDoesNotConfirmKeepsWaitingForIt) {
  offer(std::string(kGranted), DownloadPolicy::Ask);
  decide(std::nullopt);
  const std::uint64_t cancel = request(kCancelDownload, {60, 0});
  EXPECT_EQ(tick_at(90), (Lines{"answer ETIMEDOUT"}));
  EXPECT_TRUE(tick_at(200).empty()) << "acted on once";
  EXPECT_EQ(state_of("d1"), to_byte(DownloadState::Stopping));
  // A failed confirmation keeps the request for a later one.
  EXPECT_TRUE(reply(cancel, "busy", {201, 0}).empty());
  EXPECT_TRUE(table.requests.contains(cancel));
  EXPECT_TRUE(tick_at(300).empty());
  EXPECT_EQ(reply(cancel), (Lines{"Download state=cancelled path= reason=app"}));
  EXPECT_TRUE(table.downloads.empty());
}

// The end can overtake the reply to the start. It then counts as the confirmation too: "started"
// is emitted first, so the script sees the usual order, and the start request is dropped.
TEST_F(Coordinator, AFinishBeforeTheStartsConfirmationReportsStartedThenPublishes) {
  offer(std::string(kGranted), DownloadPolicy::Accept);
  (void)prepared();
  (void)request(kStartDownload);
  EXPECT_EQ(end(R"({"id":"d1","outcome":"finished"})"),
            (Lines{"Download state=started path=/data/downloads/d1/a.zip",
                   "file publish /data/downloads/d1/a.zip from /s/.qel-download-d1/a.zip declared 10"}));
  EXPECT_TRUE(table.requests.empty());
}

// Three downloads separate the rules: d1 has its bytes and goes on publishing, d2 is stopped and
// its waiter gets the not-mounted message, and d3 belongs to node 9 and is untouched. The later
// end of d2 is reported as cancelled by teardown, although its outcome says failed.
TEST_F(Coordinator, DiscardingAWebViewStopsAllButWhatIsPublishing) {
  offer(std::string(kGranted), DownloadPolicy::Accept);
  (void)prepared();
  (void)reply(request(kStartDownload));
  (void)end(R"({"id":"d1","outcome":"finished"})");
  offer(R"({"id":"d2","url":"https://files.example/b","filename":"b"})", DownloadPolicy::Ask);
  decide("/home/u/b", false, "d2");
  offer(R"({"id":"d3","url":"https://files.example/c","filename":"c"})", DownloadPolicy::Ask, 9);
  EXPECT_EQ(describe(discard_node(table, 4, EndReason::Teardown, kNotMounted)),
            (Lines{"answer the web view is not mounted", "CancelDownload d2"}));
  EXPECT_EQ(state_of("d1"), to_byte(DownloadState::Publishing));
  EXPECT_EQ(state_of("d3", 9), to_byte(DownloadState::Offered));
  EXPECT_EQ(end(R"({"id":"d2","outcome":"failed"})"),
            (Lines{"Download state=cancelled path=/home/u/b reason=teardown"}));
}

// An end needs both an id and a known outcome. A readable end for an unknown id is no error and
// yields no outputs, since the download may already have left the table.
TEST_F(Coordinator, EndsThatDoNotReadAreMalformed) {
  for (std::string_view bad : {R"({"id":"d1"})", R"({"id":"d1","outcome":"done"})", R"({"outcome":"failed"})"}) {
    EXPECT_FALSE(take_end(table, 4, parsed(bad))) << bad;
  }
  EXPECT_TRUE(end(R"({"id":"zz","outcome":"failed"})").empty());
}

TEST_F(Coordinator, AFinishWithoutAStagedFileFails) {
  offer(std::string(kGranted), DownloadPolicy::Accept);
  // Sets the state by hand to reach a started download with no staging area. With nothing to clean
  // up, the failure is reported at once and the record goes with it.
  table.downloads[0].state = to_byte(DownloadState::Started);
  EXPECT_EQ(end(R"({"id":"d1","outcome":"finished"})"),
            (Lines{"Download state=failed path=/data/downloads/d1/a.zip message=the download finished "
                   "without a staged file code=ERR_QEL_DOWNLOAD_DESTINATION"}));
  EXPECT_TRUE(table.downloads.empty());
}

// An answer can arrive after its download has left the table, and the directory it names would
// then have no owner, so it is removed. The path ends in "d1" because prepared() uses fixed paths.
TEST_F(Coordinator, AStagingAreaForAVanishedDownloadIsRemoved) {
  EXPECT_EQ(prepared("gone"), (Lines{"file remove /s/.qel-download-d1"}));
}

// The engine wakes for the earliest deadline of an undecided offer or of a
// request not yet acted on; one that passed counts no more.
TEST_F(Coordinator, TheNextDeadlineIsTheEarliestOfferOrRequestStillWaiting) {
  // An empty table has no deadline, so nothing asks for a wake-up.
  EXPECT_EQ(next_deadline(table), std::nullopt);
  offer(std::string(kGranted), DownloadPolicy::Ask);
  EXPECT_EQ(next_deadline(table), (records::Instant{110, 0}));
  (void)register_request(table, WebViewRequest{4, "elsewhere", kCancelDownload, {}}, {60, 0});
  // The request was registered at 60, so it falls due at 90, ahead of the offer's 110. It names a
  // download the table does not hold, which shows that requests count by themselves.
  EXPECT_EQ(next_deadline(table), (records::Instant{90, 0}));
  (void)tick_at(90);  // the stop is not confirmed: marked, kept for a late reply
  // The overdue request stays in the table, but it must stop counting: a deadline in the past
  // would wake the engine again and again.
  EXPECT_EQ(next_deadline(table), (records::Instant{110, 0}));
  EXPECT_EQ(tick_at(110), (Lines{"CancelDownload d1"}));
  EXPECT_EQ(next_deadline(table), std::nullopt) << "the offer's deadline went with it";
}

// The turn's tick takes the file thread's queued answers in their order,
// before the offers' time-outs of the same turn; a queue left empty gives
// nothing more on the next tick.
TEST_F(Coordinator, TheTickTakesTheFileThreadsAnswersInOrderBeforeTheTimeOuts) {
  // The other tests leave the queue unset and hand answers to take_file_answer directly; this one
  // goes through the path that a tick uses.
  table.signals = std::make_shared<FileSignalQueue>();
  offer(std::string(kGranted), DownloadPolicy::Accept);
  offer(R"({"id":"d2","url":"https://files.example/b.zip","filename":"b.zip"})", DownloadPolicy::Ask);
  FileSignal gone{FileSignal::kPrepared, 4, "gone"};
  gone.path = "/s/.qel-download-gone";
  FileSignal staged{FileSignal::kPrepared, 4, "d1"};
  staged.path = "/data/downloads/d1/.qel-download-d1";
  staged.file = "/data/downloads/d1/.qel-download-d1/a.zip";
  // The answer for the vanished download goes in first, so its removal must also come out first.
  ASSERT_TRUE(table.signals->push(gone));
  ASSERT_TRUE(table.signals->push(staged));
  // 110 is the deadline of d2, so one tick has both kinds of work. The two queued answers are
  // handled first, in the order pushed, and the cancel for the expired offer comes last.
  EXPECT_EQ(tick_at(110), (Lines{"file remove /s/.qel-download-gone",
                                 "StartDownload d1 /data/downloads/d1/.qel-download-d1/a.zip", "CancelDownload d2"}));
  EXPECT_EQ(state_of("d1"), to_byte(DownloadState::Starting));
  EXPECT_TRUE(table.signals->empty());
  // Neither the drained answers nor the expired offer may be acted on a second time.
  EXPECT_TRUE(tick_at(111).empty());
}

}  // namespace
}  // namespace qel_core::net
