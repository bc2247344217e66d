/*
 * Checks the readers by parsing small JSON texts and comparing the outcome with exact values.
 * Grants are not inspected field by field: a host list is read and then put to the core's network
 * check, so reader and check are tested as a pair. File types are compared as whole records and
 * whole warning lists, so a lost entry, a changed order or a second message fails too.
 */
#include "qel_engine/manifest_readers.h"

#include <gtest/gtest.h>

#include "qel_core/url/url.h"

namespace qel_engine::manifest {
namespace {

// Whether the grants let a GET reach https://{host}/.
bool network_allows(const Capabilities& capabilities, std::string_view host) {
  const std::string url = "https://" + std::string(host) + "/";
  const auto parsed = qel_core::url::parse(url);
  // The parse is tested first because the dereference needs its success; a URL that does not parse
  // counts as not allowed.
  return parsed && qel_core::access::network_grant({capabilities, std::nullopt}, "GET", url, *parsed);
}

TEST(NetworkAllows, GrantedHostsMatchWholeNamesWhateverTheirCase) {
  // Capitals and blanks stand on the granted side only, so the lookups succeed only if the grant
  // is folded and trimmed before the comparison.
  const Capabilities granted =
      read_capabilities(qel_util::json::parse(R"({"network": {"hosts": ["Example.COM", " api.test "]}})").value())
          ->capabilities;
  struct Case {
    std::string_view host;
    bool allowed;
  };
  const Case cases[] = {
      {"example.com", true},  {"api.test", true},      {"example.co", false},
      {"example.comm", false}, {"www.example.com", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(network_allows(granted, c.host), c.allowed) << c.host;
}

TEST(NetworkAllows, WithoutAHostListOnlyTheGrantAllAllows) {
  // The host is a bare string instead of an array. The read still yields a record, but one that
  // grants no host, not even the one named.
  const Capabilities none =
      read_capabilities(qel_util::json::parse(R"({"network": {"hosts": "example.com"}})").value())->capabilities;
  EXPECT_FALSE(network_allows(none, "example.com"));
  EXPECT_FALSE(network_allows(Capabilities{}, "example.com"));
  EXPECT_TRUE(network_allows(allow_all_capabilities(), "example.com"));
}

TEST(AsciiLower, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(ascii_lower("MyApp-Scheme+2"), "myapp-scheme+2");
  // The bytes C3 89 are a capital E with acute in UTF-8. They stay as they are while the T between
  // them is folded, so multi-byte text is never altered.
  EXPECT_EQ(ascii_lower("\xC3\x89T\xC3\x89"), "\xC3\x89t\xC3\x89");
}

FileTypesRead file_types(std::string_view json) { return read_file_types(qel_util::json::parse(json).value()); }

// Each entry stands or falls alone: a fault costs the entry one message
// and the others stay, in order.
TEST(FileTypes, ABadEntryIsLeftOutWithOneMessage) {
  // A message quotes a faulty entry as serialised again, not as written: without the spaces
  // between tokens, and with extensions ahead of name even where the input has them the other way
  // round.
  const struct {
    std::string_view entry;
    std::string_view message;
  } cases[] = {
      {R"({"extensions": ["mp4"]})", R"(fileTypes: {"extensions":["mp4"]} has no `name`)"},
      {R"({"name": "   ", "extensions": ["mp4"]})", R"(fileTypes: {"extensions":["mp4"],"name":"   "} has no `name`)"},
      {R"("Video")", R"(fileTypes: "Video" has no `name`)"},
      {R"({"name": "Video", "extensions": [".mp4"]})", "fileTypes: `Video`: \".mp4\" is not valid in `extensions`"},
      {R"({"name": "Video", "extensions": null})", "fileTypes: `Video`: `extensions` is not an array of strings"},
      {R"({"name": "Video", "extensions": ["mp4", 4]})", "fileTypes: `Video`: 4 is not valid in `extensions`"},
      {R"({"name": "Video", "extensions": ["m p4"]})", "fileTypes: `Video`: \"m p4\" is not valid in `extensions`"},
      {R"({"name": "Video", "mimeTypes": ["video/mp4"]})",
       "fileTypes: `Video` names no files: give `extensions` or `contentTypes`"},
      {R"({"name": "Video", "extensions": ["mp4"], "mimeTypes": ["video/"]})",
       "fileTypes: `Video`: \"video/\" is not valid in `mimeTypes`"},
      {R"({"name": "Video", "extensions": ["mp4"], "mimeTypes": ["/mp4"]})",
       "fileTypes: `Video`: \"/mp4\" is not valid in `mimeTypes`"},
      {R"({"name": "Video", "extensions": ["mp4"], "mimeTypes": ["text/plain; charset=utf-8"]})",
       "fileTypes: `Video`: \"text/plain; charset=utf-8\" is not valid in `mimeTypes`"},
      {"{\"name\": \"Video\", \"extensions\": [\"mp4\"], \"mimeTypes\": [\"video/mp\xc2\xa0" "4\"]}",
       "fileTypes: `Video`: \"video/mp\xc2\xa0" "4\" is not valid in `mimeTypes`"},
      {R"({"name": "Video", "contentTypes": ["public_movie"]})",
       "fileTypes: `Video`: \"public_movie\" is not valid in `contentTypes`"},
      {R"({"name": "Video", "extensions": ["mp4"], "role": "Editor"})",
       "fileTypes: `Video`: `role` is `\"viewer\"` or `\"editor\"`"},
      {R"({"name": "Video", "extensions": ["mp4"], "role": true})",
       "fileTypes: `Video`: `role` is `\"viewer\"` or `\"editor\"`"},
  };
  for (const auto& c : cases) {
    // The good entry comes first and the faulty one second, so Doc must survive a fault that
    // follows it.
    const std::string json = std::string(R"([{"name": "Doc", "extensions": ["txt"]}, )") + std::string(c.entry) + "]";
    const FileTypesRead read = file_types(json);
    // Asserted, not just expected, because the next line reads entry 0.
    ASSERT_EQ(read.entries.size(), 1u) << c.entry;
    EXPECT_EQ(read.entries[0].name, "Doc");
    EXPECT_EQ(read.warnings, std::vector<std::string>{std::string(c.message)}) << c.entry;
  }
}

TEST(FileTypes, ListsAreLowerCasedAndFoldedAndTheNameTrimmed) {
  const FileTypesRead read = file_types(R"([
    {"name": " Movie\u00a0", "extensions": ["MP4", "mp4", "m4v"], "mimeTypes": ["video/MP4", "video/mp4"],
     "role": "editor"},
    {"name": "Package", "contentTypes": ["com.example.pkg", "COM.example.pkg"]}
  ])");
  EXPECT_TRUE(read.warnings.empty());
  ASSERT_EQ(read.entries.size(), 2u);
  // MP4 and mp4 fold into one extension, while the MIME type keeps its first spelling, video/MP4,
  // and only the repeat is dropped.
  EXPECT_EQ(read.entries[0], (FileType{"Movie", {"mp4", "m4v"}, {"video/MP4"}, {}, true}));
  EXPECT_EQ(read.entries[1], (FileType{"Package", {}, {}, {"com.example.pkg"}, false}));
}

TEST(FileTypes, AValueThatIsNotAnArrayGivesNoTypesAndOneMessage) {
  const FileTypesRead read = file_types(R"({"name": "Video"})");
  EXPECT_TRUE(read.entries.empty());
  // The object is not taken as a list of one; the message quotes it and shows the expected form.
  EXPECT_EQ(read.warnings, std::vector<std::string>{
                               R"(fileTypes: {"name":"Video"} is not an array of file types (`[{ "name": "Video", "extensions": ["mp4"] }]`))"});
}

}  // namespace
}  // namespace qel_engine::manifest
