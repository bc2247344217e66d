// The application guide's samples, kept honest: every fenced block of
// docs/guide.md and of each chapter in docs/guide/ whose info string is
// `js` is compiled with qelc, and every `js run` block is also run headless
// through qel-runner until its main window has presented its first frame
// (the close switch, QEL_CLOSE_AFTER_FRAMES=1, then ends it). A sample that
// no longer compiles, fails to start, logs an error or a script warning, or
// writes no frame fails its own test, named after its file and line. The
// chapters are read each time the program runs, so a new chapter is tested
// without changing this file or rebuilding. The README's table of examples
// is held to the folders under examples/ the same way, and bench/README.md's
// table of figures to the benchmark programs under bench/.
#include <algorithm>
#include <cctype>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qel_engine/testing/temp_dir.h"
#include "qel_platform_windows/app/app.h"
#include "runner/testing/run_runner.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing_support;

const fs::path kDocs = QEL_DOCS_DIR;

// What the test does with a fenced block: compile it, compile and run it,
// or start an application with it as its capabilities.json.
enum class Use { Compile, CompileAndRun, Capabilities };

struct Sample {
  std::string file;  // relative to docs/, e.g. "guide.md" or "guide/lists.md"
  int line = 0;      // the line of its opening fence, from 1
  Use use = Use::Compile;
  std::string code;
  // A fault of the document itself (an unclosed block), reported as this
  // sample's failure.
  std::string fault;
};

// A failing sample prints as its place.
void PrintTo(const Sample& sample, std::ostream* out) { *out << sample.file << ":" << sample.line; }

// The blocks of one document, or the first fault in its fences.
struct Extracted {
  std::vector<Sample> samples;
  std::string error;
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The use of a block by its info string: `js` compiles, `js run` also
// runs, `json capabilities` is a capabilities.json that every key of must
// be granted; anything else (`text`, `sh`, `json`, none) is left alone.
std::optional<Use> use_of(std::string_view info) {
  std::istringstream words{std::string(info)};
  std::string first, second, more;
  words >> first >> second >> more;
  if (first == "json" && second == "capabilities" && more.empty()) return Use::Capabilities;
  if (first != "js") return std::nullopt;
  if (second.empty()) return Use::Compile;
  if (second == "run" && more.empty()) return Use::CompileAndRun;
  return std::nullopt;
}

// Fences are lines of three or more backticks, indented by any amount (a
// block inside a list item); a block's lines lose the indentation of its
// opening fence, and it ends at a fence at least as long as its opening one
// with no info string. A document that ends inside a block is a fault: the
// rest of the document would silently go untested.
Extracted extract_samples(std::string_view markdown, std::string_view file) {
  Extracted out;
  std::istringstream in{std::string(markdown)};
  std::string raw;
  int number = 0;
  bool inside = false;
  size_t fence_length = 0, indent = 0;
  int opened_at = 0;
  std::optional<Use> use;
  std::string code;
  while (std::getline(in, raw)) {
    ++number;
    const std::string_view line = raw;
    const size_t lead = line.find_first_not_of(" \t");
    const std::string_view body = lead == std::string_view::npos ? std::string_view{} : line.substr(lead);
    const size_t ticks = body.find_first_not_of('`') == std::string_view::npos ? body.size() : body.find_first_not_of('`');
    if (!inside) {
      if (ticks < 3) continue;
      inside = true;
      fence_length = ticks;
      indent = lead;
      opened_at = number;
      use = use_of(trim(body.substr(ticks)));
      code.clear();
      continue;
    }
    if (ticks >= fence_length && trim(body.substr(ticks)).empty()) {
      inside = false;
      if (use) out.samples.push_back({std::string(file), opened_at, *use, code});
      continue;
    }
    const size_t drop = std::min(indent, line.find_first_not_of(" \t") == std::string_view::npos
                                             ? line.size()
                                             : line.find_first_not_of(" \t"));
    code.append(line.substr(drop)).append("\n");
  }
  if (inside) out.error = fmt::format("{}:{}: the block opened here is never closed", file, opened_at);
  return out;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// docs/guide.md first, then the chapters of docs/guide/ in name order.
std::vector<fs::path> guide_documents() {
  std::vector<fs::path> documents;
  if (fs::exists(kDocs / "guide.md")) documents.push_back(kDocs / "guide.md");
  std::vector<fs::path> chapters;
  if (fs::is_directory(kDocs / "guide")) {
    for (const fs::directory_entry& entry : fs::directory_iterator(kDocs / "guide")) {
      if (entry.is_regular_file() && entry.path().extension() == ".md") chapters.push_back(entry.path());
    }
  }
  std::ranges::sort(chapters);
  documents.insert(documents.end(), chapters.begin(), chapters.end());
  return documents;
}

// Every sample of the guide; a document with an unclosed block gives one
// sample that carries its fault, so that the fault fails a test.
std::vector<Sample> guide_samples() {
  std::vector<Sample> all;
  for (const fs::path& document : guide_documents()) {
    const std::string name = fs::relative(document, kDocs).generic_string();
    Extracted extracted = extract_samples(read_file(document), name);
    if (!extracted.error.empty()) {
      all.push_back({.file = name, .fault = extracted.error});
    }
    for (Sample& sample : extracted.samples) all.push_back(std::move(sample));
  }
  return all;
}

// --- Running one sample ----------------------------------------------------

// The lines of a run's output that say something went wrong: an error of
// any target, and a warning of the script's own target (a string outside a
// text, an unknown element, a refused grant).
std::vector<std::string> fault_lines(const std::string& output) {
  std::vector<std::string> faults;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("ERROR ") != std::string::npos || line.find("WARN js:") != std::string::npos) {
      faults.push_back(line);
    }
  }
  return faults;
}

// An empty text when the application, compiled from `code`, starts headless
// and presents a frame with its views without a fault; else what went wrong.
std::string run_headless(const TestApp& app, std::chrono::milliseconds limit) {
  qel_engine::testing::TempDir scratch;
  EnvChanges env = headless_app_env(app.dir().string(), scratch.path().string());
  env["QEL_CLOSE_AFTER_FRAMES"] = "1";
  fs::create_directories(scratch.path() / "frames");
  const RunResult result = run_runner({}, env, limit);
  if (result.status == 128 + SIGKILL) {
    return fmt::format("no frame within {} ms\n{}", limit.count(), result.output);
  }
  if (result.status != 0) return fmt::format("the runner exited with {}\n{}", result.status, result.output);
  const std::vector<std::string> faults = fault_lines(result.output);
  if (!faults.empty()) return fmt::format("the run logged a fault: {}\n{}", faults.front(), result.output);
  const std::string boxes = read_file(scratch.path() / "boxes.jsonl");
  if (!boxes.empty()) return fmt::format("the run showed an error box: {}", boxes);
  bool framed = false;
  for (const fs::directory_entry& entry : fs::directory_iterator(scratch.path() / "frames")) {
    // A window's frame: the menus' pictures beside the frames do not count.
    framed = framed || (entry.path().extension() == ".png" && entry.path().filename().string().starts_with("window-"));
  }
  if (!framed) return "the run wrote no frame\n" + result.output;
  return {};
}

// --- The samples of the guide ------------------------------------------------

class GuideSampleTest : public ::testing::TestWithParam<Sample> {};

// A page of one view, which a capabilities sample is run with.
constexpr std::string_view kPlainPage =
    "import { mount } from \"qel\";\nimport { element, prop } from \"qel:rt\";\n"
    "mount(() => { const v = element(\"view\"); prop(v, \"style\", { width: 20, height: 20 }); return v; });\n";

// The warning the manifest's reader gives for a key it drops.
constexpr std::string_view kDroppedGrant = "not granted: capabilities.";

// An empty text when an application whose capabilities.json is `grants`
// starts with every key of it kept; else the reader's complaint.
std::string check_capabilities(std::string_view grants) {
  TestApp app(kPlainPage, "Guide", 200, 120);
  if (!app.compiled()) return "the plain page does not compile";
  std::ofstream(app.dir() / "capabilities.json") << grants;
  qel_engine::testing::TempDir scratch;
  const RunResult result = [&] {
    EnvChanges env = headless_app_env(app.dir().string(), scratch.path().string());
    env["QEL_CLOSE_AFTER_FRAMES"] = "1";
    fs::create_directories(scratch.path() / "frames");
    return run_runner({}, env, 60s);
  }();
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.find(kDroppedGrant) != std::string::npos) return line;
  }
  if (result.status != 0) return fmt::format("the runner exited with {}\n{}", result.status, result.output);
  return {};
}

TEST_P(GuideSampleTest, CompilesAndRunsWhenMarkedRunnable) {
  const Sample& sample = GetParam();
  ASSERT_TRUE(sample.fault.empty()) << sample.fault;
  const std::string where = fmt::format("{}:{}", sample.file, sample.line);
  if (sample.use == Use::Capabilities) {
    const std::string fault = check_capabilities(sample.code);
    EXPECT_TRUE(fault.empty()) << where << ": " << fault << "\n--- the sample ---\n" << sample.code;
    return;
  }
  TestApp app(sample.code, "Guide", 480, 320);
  ASSERT_TRUE(app.compiled()) << where << ": the sample does not compile with qelc\n" << sample.code;
  if (sample.use != Use::CompileAndRun) return;
  const std::string fault = run_headless(app, 60s);
  EXPECT_TRUE(fault.empty()) << where << ": " << fault << "\n--- the sample ---\n" << sample.code;
}

std::string sample_name(const ::testing::TestParamInfo<Sample>& info) {
  std::string name;
  for (char c : info.param.file) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return fmt::format("{}_line{}", name, info.param.line);
}

INSTANTIATE_TEST_SUITE_P(Guide, GuideSampleTest, ::testing::ValuesIn(guide_samples()), sample_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(GuideSampleTest);

// The guide is where the tests look for it.
TEST(GuideTest, TheGuideIsThere) { EXPECT_TRUE(fs::exists(kDocs / "guide.md")) << kDocs; }

// --- The extraction ----------------------------------------------------------

TEST(GuideTest, ExtractsTheBlocksByTheirInfoString) {
  struct Case {
    std::string what;
    std::string markdown;
    std::vector<std::pair<int, Use>> expected;  // line and use of each block
    std::vector<std::string> codes;
  };
  const std::vector<Case> cases = {
      {"a compiled and a runnable block", "text\n```js\na();\n```\n\n```js run\nb();\n```\n",
       {{2, Use::Compile}, {6, Use::CompileAndRun}}, {"a();\n", "b();\n"}},
      {"other info strings are left alone", "```sh\nmake run\n```\n```json\n{}\n```\n```\nplain\n```\n"
                                            "```javascript\nx\n```\n```js runs\nx\n```\n",
       {}, {}},
      {"a block in a list item loses its fence's indentation",
       "- item\n\n  ```js\n  if (a) {\n    b();\n  }\n  ```\n", {{3, Use::Compile}}, {"if (a) {\n  b();\n}\n"}},
      {"a longer fence holds a shorter one", "````js\nconst s = `\n```\n`;\n````\n", {{1, Use::Compile}},
       {"const s = `\n```\n`;\n"}},
      {"a fence with words does not close a block", "```js\nx();\n```js\ny();\n```\n", {{1, Use::Compile}},
       {"x();\n```js\ny();\n"}},
  };
  for (const Case& c : cases) {
    const Extracted got = extract_samples(c.markdown, "t.md");
    EXPECT_TRUE(got.error.empty()) << c.what << ": " << got.error;
    ASSERT_EQ(got.samples.size(), c.expected.size()) << c.what;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(got.samples[i].line, c.expected[i].first) << c.what;
      EXPECT_EQ(got.samples[i].use, c.expected[i].second) << c.what;
      EXPECT_EQ(got.samples[i].code, c.codes[i]) << c.what;
      EXPECT_EQ(got.samples[i].file, "t.md") << c.what;
    }
  }
}

// A block left open would hide the rest of the document from the tests.
TEST(GuideTest, AnUnclosedBlockIsAFault) {
  const Extracted got = extract_samples("intro\n```js\nx();\n\nmore text\n", "guide/x.md");
  EXPECT_EQ(got.error, "guide/x.md:2: the block opened here is never closed");
}

// The checks fail the faults a stale sample shows: an export that is gone
// (qelc refuses the sample), a throw while the bundle runs and an error in
// an effect.
TEST(GuideTest, TheRunCheckFailsABrokenSample) {
  EXPECT_FALSE(TestApp("import { noSuchExport } from \"qel\";\nnoSuchExport();\n", "Guide", 200, 120).compiled());
  struct Case {
    std::string what;
    std::string code;
    std::string expected;  // a part of the fault
  };
  const std::vector<Case> cases = {
      {"a throw at the start",
       "import { mount } from \"qel\";\nimport { element } from \"qel:rt\";\n"
       "throw new Error(\"broken sample\");\nmount(() => element(\"view\"));\n",
       "broken sample"},
      {"an error in an effect",
       "import { effect, mount } from \"qel\";\nimport { element, prop } from \"qel:rt\";\n"
       "mount(() => {\n  effect(() => { throw new Error(\"effect went wrong\"); });\n"
       "  const v = element(\"view\");\n  prop(v, \"style\", { width: 10, height: 10 });\n  return v;\n});\n",
       "effect went wrong"},
  };
  for (const Case& c : cases) {
    TestApp app(c.code, "Guide", 200, 120);
    ASSERT_TRUE(app.compiled()) << c.what;
    const std::string fault = run_headless(app, 60s);
    EXPECT_NE(fault.find(c.expected), std::string::npos) << c.what << ": " << fault;
  }
}

// A capabilities sample whose key the reader drops fails; a sound one passes.
TEST(GuideTest, TheCapabilitiesCheckFailsADroppedKey) {
  EXPECT_NE(check_capabilities(R"({ "fs": { "read": ["$APPDATA/**"] } })").find("not granted: capabilities.fs"),
            std::string::npos);
  EXPECT_NE(check_capabilities(R"({ "clipboard": true, "printer": true })").find("capabilities.printer"),
            std::string::npos);
  EXPECT_EQ(check_capabilities(R"({ "clipboard": true, "fs": { "read": ["${dataDir}"] } })"), "");
}

// And passes a sound one.
TEST(GuideTest, TheRunCheckPassesASoundSample) {
  TestApp app(
      "import { mount } from \"qel\";\nimport { element, prop } from \"qel:rt\";\n"
      "mount(() => { const v = element(\"view\"); prop(v, \"style\", { width: 20, height: 20 }); return v; });\n",
      "Guide", 200, 120);
  ASSERT_TRUE(app.compiled());
  EXPECT_EQ(run_headless(app, 60s), "");
}

// --- The README's table of examples ------------------------------------------

// The example names in the README's table: the backquoted names in the first
// cell of each row below the "| example | shows | picture |" heading, up to
// the first line that is not a row.
std::vector<std::string> examples_in_table(std::string_view readme) {
  std::vector<std::string> names;
  std::istringstream lines{std::string(readme)};
  std::string line;
  bool in_table = false;
  while (std::getline(lines, line)) {
    const std::size_t bar = line.find_first_not_of(' ');
    const bool row = bar != std::string::npos && line[bar] == '|';
    if (!in_table) {
      in_table = row && line.find("| example |") != std::string::npos;
      continue;
    }
    if (!row) break;
    const std::size_t cell_end = line.find('|', bar + 1);
    const std::string_view cell = std::string_view(line).substr(bar + 1, cell_end - bar - 1);
    for (std::size_t open = cell.find('`'); open != std::string_view::npos;) {
      const std::size_t close = cell.find('`', open + 1);
      if (close == std::string_view::npos) break;
      names.emplace_back(cell.substr(open + 1, close - open - 1));
      open = cell.find('`', close + 1);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The application folders under examples/: those that hold an app.json.
std::vector<std::string> example_folders(const fs::path& examples) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(examples)) {
    if (entry.is_directory() && fs::exists(entry.path() / "app.json")) {
      names.push_back(entry.path().filename().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every example folder has its row in the README, and every name there is a
// folder: a new example cannot be left out of the table, nor a removed one
// stay in it.
TEST(ReadmeTest, TheExampleTableListsEveryExampleFolder) {
  const fs::path root = kDocs.parent_path();
  const std::vector<std::string> folders = example_folders(root / "examples");
  ASSERT_FALSE(folders.empty());
  EXPECT_EQ(examples_in_table(read_file(root / "README.md")), folders);
}

TEST(ReadmeTest, ReadsTheExampleNamesOfTheTableOnly) {
  const std::string readme =
      "Run `make run`.\n\n"
      "  | example | shows | picture |\n"
      "  |---|---|---|\n"
      "  | `hello` | a page with `code` in it | ![](x.png) |\n"
      "  | `files`, `storage` | two at once | |\n"
      "\n"
      "| `after` | not in the table | |\n";
  EXPECT_EQ(examples_in_table(readme), (std::vector<std::string>{"files", "hello", "storage"}));
  EXPECT_TRUE(examples_in_table("no table here\n| `x` | y |\n").empty());
}

// The key names that a document's table row for QEL_KEYS_AFTER_FRAMES
// lists: every backquoted name of letters, digits and "+" in the row's
// last cell, `Ctrl+A` to
// `Ctrl+Z` (written as two names joined by ".." or " to ") taken as the
// letters between.
std::vector<std::string> scripted_key_names(const std::string& document) {
  std::vector<std::string> names;
  const size_t row = document.find("| `QEL_KEYS_AFTER_FRAMES` |");
  if (row == std::string::npos) return names;
  const std::string_view line =
      std::string_view(document).substr(row, document.find('\n', row) - row);
  const std::string_view cell = line.substr(line.rfind('|', line.size() - 2));
  for (size_t open = cell.find('`'); open != std::string_view::npos;) {
    const size_t close = cell.find('`', open + 1);
    if (close == std::string_view::npos) break;
    names.emplace_back(cell.substr(open + 1, close - open - 1));
    open = cell.find('`', close + 1);
  }
  std::vector<std::string> keys;
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == "Ctrl+A" && i + 1 < names.size() && names[i + 1] == "Ctrl+Z") {
      for (char letter = 'A'; letter <= 'Z'; ++letter) keys.push_back(std::string("Ctrl+") + letter);
      ++i;
    } else if (std::ranges::all_of(names[i],
                                   [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+'; })) {
      keys.push_back(names[i]);  // not the form `frames:key` nor the separator `;`
    }
  }
  return keys;
}

// The README and the guide name the keys of the scripted-keys switch as the
// switch reads them: a name the switch does not take makes the whole switch
// be ignored, so a document that says "the arrows" or `Left` sends its
// reader to a switch that does nothing.
TEST(ReadmeTest, TheScriptedKeyNamesOfTheDocumentsAreTheSwitchs) {
  const fs::path root = kDocs.parent_path();
  for (const fs::path& document : {root / "README.md", kDocs / "guide.md"}) {
    const std::vector<std::string> names = scripted_key_names(read_file(document));
    EXPECT_FALSE(names.empty()) << document << " lists no keys of QEL_KEYS_AFTER_FRAMES";
    for (const std::string& name : names) {
      EXPECT_EQ(qel_platform_windows::app::parse_scripted_keys("1:" + name).size(), 1u)
          << document << " names the key `" << name << "`, which the switch does not take";
    }
    for (const char* needed : {"ArrowLeft", "ArrowRight", "ArrowUp", "ArrowDown", "Delete", "Ctrl+V"}) {
      EXPECT_NE(std::ranges::find(names, needed), names.end()) << document << " leaves out `" << needed << "`";
    }
  }
}

// The rows of bench/README.md's "Current figures" table: for each row, the
// program its first cell names (the first backquoted name) and every
// `BM_...` benchmark named anywhere in the row (a `/argument` suffix cut
// off), up to the first line after the table's heading that is not a row.
std::map<std::string, std::set<std::string>> bench_rows(std::string_view readme) {
  std::map<std::string, std::set<std::string>> rows;
  std::istringstream lines{std::string(readme)};
  std::string line;
  bool in_section = false;
  bool in_table = false;
  while (std::getline(lines, line)) {
    if (!in_section) {
      in_section = line == "## Current figures";
      continue;
    }
    const bool row = line.starts_with("|");
    if (!in_table) {
      in_table = row;
      continue;
    }
    if (!row) break;
    if (line.starts_with("|---") || line.starts_with("| benchmark |")) continue;
    const std::size_t open = line.find('`');
    const std::size_t close = open == std::string::npos ? open : line.find('`', open + 1);
    if (close == std::string::npos) {
      rows[""];  // a row that names no program
      continue;
    }
    std::set<std::string>& names = rows[line.substr(open + 1, close - open - 1)];
    for (std::size_t at = line.find("BM_"); at != std::string::npos; at = line.find("BM_", at + 3)) {
      std::size_t end = at;
      while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_')) ++end;
      names.insert(line.substr(at, end - at));
    }
  }
  return rows;
}

// The benchmark programs: bench/bench_NAME.cpp becomes the program
// bench_NAME (bench/CMakeLists.txt).
std::vector<std::string> bench_programs(const fs::path& bench) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(bench)) {
    const fs::path& path = entry.path();
    if (path.extension() == ".cpp" && path.stem().string().starts_with("bench_")) {
      names.push_back(path.stem().string());
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every benchmark program has its row in bench/README.md, every program a
// row names exists (a path under the repository for the programs that are
// not C++, such as the node comparison), and every `BM_...` a row names is
// in its program's source or in a header of bench/ that programs share:
// a renamed or removed benchmark cannot leave its figure standing.
TEST(BenchReadmeTest, TheFiguresTableNamesEveryProgramAndOnlyBenchmarksThatExist) {
  const fs::path root = kDocs.parent_path();
  const fs::path bench = root / "bench";
  const std::map<std::string, std::set<std::string>> rows = bench_rows(read_file(bench / "README.md"));
  ASSERT_FALSE(rows.empty());
  EXPECT_FALSE(rows.contains("")) << "a row of the figures table names no program";
  std::string shared_headers;
  for (const fs::directory_entry& entry : fs::directory_iterator(bench)) {
    if (entry.path().extension() == ".h") shared_headers += read_file(entry.path());
  }
  for (const std::string& program : bench_programs(bench)) {
    EXPECT_TRUE(rows.contains(program)) << program << " has no row in bench/README.md";
  }
  for (const auto& [program, benchmarks] : rows) {
    if (program.empty()) continue;
    if (program.find('/') != std::string::npos) {
      EXPECT_TRUE(fs::exists(root / program)) << program << " named in bench/README.md does not exist";
      continue;
    }
    const fs::path source = bench / (program + ".cpp");
    if (!fs::exists(source)) {
      ADD_FAILURE() << program << " named in bench/README.md is no program of bench/";
      continue;
    }
    const std::string code = read_file(source);
    for (const std::string& name : benchmarks) {
      EXPECT_TRUE(code.find(name) != std::string::npos || shared_headers.find(name) != std::string::npos)
          << name << " named in " << program << "'s row is defined nowhere in bench/";
    }
  }
}

TEST(BenchReadmeTest, ReadsTheRowsOfTheFiguresTableOnly) {
  const std::string readme =
      "# Benchmarks\n\n| `bench_before` | not this table | |\n\n"
      "## Current figures\n\n"
      "| benchmark | case: what it measures | figure |\n"
      "|---|---|---|\n"
      "| `bench_a` | `BM_One/7`: one<br>`BM_Two`: two | 1 ns<br>2 ns |\n"
      "| `bench/tool/run.mjs` | the node side | 3 ns |\n"
      "| a row without a program | | |\n"
      "\n"
      "| `bench_after` | `BM_Later` | |\n";
  const std::map<std::string, std::set<std::string>> rows = bench_rows(readme);
  const std::map<std::string, std::set<std::string>> expected{
      {"bench_a", {"BM_One", "BM_Two"}}, {"bench/tool/run.mjs", {}}, {"", {}}};
  EXPECT_EQ(rows, expected);
}

}  // namespace
}  // namespace runner
