// The menu bar follows the application's language through the runner,
// headless: the system speaks German (the variable this test is about), so
// the standard items of the bar start with German labels; the script then
// adds translations that cover only English and French, the language the
// application speaks becomes English, and the bar is built again with the
// English labels. The shortcut's key names ("Ctrl+N") are written into the
// item's label each time the bar is built.
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/run_runner.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace testing_support;

constexpr std::string_view kScript = R"(
import { mount } from "qel";
import { Application, Menu } from "qel/desktop";
import { addTranslations } from "qel/i18n";
import { element, prop } from "qel:rt";

Menu.setApplicationMenu([
  { label: "&File", submenu: [{ label: "New", shortcut: "ctrl+n", onSelect: () => {} }] },
]);
setTimeout(() => {
  addTranslations({ en: { title: "Notes" }, fr: { title: "Notes" } });
  setTimeout(() => Application.quit(), 100);
}, 100);
mount(() => {
  const page = element("view");
  prop(page, "class", "w-full h-full bg-slate-100");
  return page;
});
)";

constexpr std::string_view kBarLine = "DEBUG qel_platform_windows::chrome: the menu bar of window ";

// The bar's text of each build, in order.
std::vector<std::string> bars_of(const std::string& output) {
  std::vector<std::string> out;
  for (std::size_t at = output.find(kBarLine); at != std::string::npos; at = output.find(kBarLine, at + 1)) {
    const std::size_t colon = output.find(": ", at + kBarLine.size());
    const std::size_t end = output.find('\n', colon);
    out.push_back(output.substr(colon + 2, end - colon - 2));
  }
  return out;
}

TEST(MenuLanguageRun, ALanguageChangeBuildsTheBarAgainWithItsLabelsAndKeyNames) {
  TestApp app(kScript, "Notes");
  ASSERT_TRUE(app.compiled());
  const RunResult run = run_app(app, {{"LANG", "de_DE.UTF-8"}, {"QEL_LOG", "qel_platform_windows::chrome=debug"}});
  ASSERT_EQ(run.status, 0) << run.output;
  const std::vector<std::string> bars = bars_of(run.output);
  ASSERT_FALSE(bars.empty()) << run.output;
  const std::string german = "&File(New\\tCtrl+N, -, Beenden) Bearbeiten(";
  const std::string english = "&File(New\\tCtrl+N, -, Quit) Edit(Undo, Redo, -, Cut, Copy, Paste, Select All)";
  EXPECT_EQ(bars.front().rfind(german, 0), 0u) << bars.front();
  EXPECT_EQ(bars.back(), english);
}

}  // namespace
}  // namespace runner
