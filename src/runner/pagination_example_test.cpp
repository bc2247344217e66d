// The pagination example through the runner, headless: presses on the
// Pagination's next control propose pages that the script writes back (the
// window of pages grows by one page once page 3 is reached), the Links
// report "open" then "press", and the Avatars show their fallbacks, then
// the pictures once loaded; the AvatarGroup shows three of its five avatars
// and its overflow item.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing_support;

const fs::path kExample = fs::path(QEL_EXAMPLES_SOURCE_DIR) / "pagination";

// The example with a hidden view that changes every 50 ms, so that the
// engine keeps sending frames, which the click switch counts.
std::string example_script() {
  std::ifstream in(kExample / "main.js");
  std::stringstream text;
  text << in.rdbuf();
  std::string script = text.str();
  const std::string ending = "  return view;\n});\n";
  const size_t at = script.rfind(ending);
  if (at == std::string::npos) return {};
  script.replace(at, ending.size(), R"(  const tick = signal(0);
  setInterval(() => tick.set(tick() + 1), 50);
  const ticker = element("view");
  spread(ticker, { get style() { return { width: 1 + (tick() % 2), height: 1, opacity: 0 }; } });
  insert(view, ticker);
  return view;
});
)");
  return script;
}

std::vector<uint8_t> bytes_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

constexpr Rgb kRed{0xff, 0x00, 0x00}, kGreen{0x16, 0xa3, 0x4a}, kBlue{0x25, 0x63, 0xeb}, kGrey{0x9c, 0xa3, 0xaf},
    kItem{0xe5, 0xe7, 0xeb}, kWhite{0xff, 0xff, 0xff}, kBlack{0x00, 0x00, 0x00}, kDark{0x11, 0x18, 0x27};

TEST(PaginationExampleTest, PagesLinksAndAvatarsAnswerInOrder) {
  const std::string script = example_script();
  ASSERT_FALSE(script.empty());
  TestApp app(script, "Pagination", 320, 170);
  ASSERT_TRUE(app.compiled());
  app.write_asset("mira.png", bytes_of(kExample / "assets" / "mira.png"));
  app.write_asset("lena.png", bytes_of(kExample / "assets" / "lena.png"));
  fs::copy_file(kExample / "capabilities.json", app.dir() / "capabilities.json");
  ScenarioOptions options;
  // Next twice (at 190, 22 on pages 1 and 2: its middle holds its glyph), then the two Links.
  options.env["QEL_CLICK_AFTER_FRAMES"] = "20:190,22;30:190,22;40:30,70;50:80,70";
  Scenario scenario(app.dir(), options);
  ASSERT_TRUE(scenario.run({
      {.name = "page 1: 1 2 3 … 10, the next control last; the avatars' fallbacks",
       .pixels = {{"the next control's corner", 181, 12, kItem},
                  {"past the next control", 209, 12, kWhite},
                  {"Mira's fallback", 45, 145, kRed},
                  {"Lena's fallback", 95, 145, kRed},
                  {"tom's initials' ground", 145, 145, kGrey},
                  {"the overflow item after the three shown", 180, 145, kDark},
                  {"no avatar past the limit", 230, 145, kWhite}},
       .within = 10s},
      {.name = "the pictures", .pixels = {{"Mira", 45, 145, kGreen}, {"Lena", 95, 145, kBlue}}, .within = 10s},
      {.name = "page 3: 1 2 3 4 … 10, the next control one place on",
       .pixels = {{"the next control's corner", 209, 12, kItem}},
       .within = 10s},
      {.name = "both links pressed", .pixels = {{"system", 30, 70, kBlack}, {"app", 80, 70, kBlack}}, .within = 10s},
  }));
  const std::string& output = scenario.result().output;
  const std::vector<std::string> lines = {"INFO js: change 2", "INFO js: change 3", "INFO js: open https://example.com\n",
                                          "INFO js: press system", "INFO js: open https://example.com/app",
                                          "INFO js: press app"};
  size_t after = 0;
  for (const std::string& line : lines) {
    const size_t at = output.find(line, after);
    ASSERT_NE(at, std::string::npos) << line << " after " << after << "\n" << output;
    after = at;
  }
  EXPECT_NE(output.find("INFO js: Mira Stone loading"), std::string::npos) << output;
  EXPECT_NE(output.find("INFO js: Mira Stone loaded"), std::string::npos) << output;
  EXPECT_EQ(output.find("INFO js: tom"), std::string::npos) << "an avatar without a source reports nothing";
}

}  // namespace
}  // namespace runner
