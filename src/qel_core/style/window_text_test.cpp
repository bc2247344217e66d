/*
 * Compares the printed form of window attributes with literal text. The empty patch fixes the full
 * list of fields and their order, a filled patch checks each kind of value by searching for
 * fragments, and the pretty form is checked by its line count and its beginning.
 */
#include "qel_core/style/window_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace qel_core::style {
namespace {

namespace tf = records::text_form;

// `take()` hands over the finished text; the pretty flag goes to the writer, so both layouts run
// through the same write_text code.
std::string window_form(const WindowAttributes& a, bool pretty = false) {
  tf::Writer w(pretty);
  write_text(w, a);
  return w.take();
}

TEST(WindowText, AnEmptyPatchPrintsEveryFieldAsNoneInOrder) {
  // The whole string is compared, so adding, renaming or moving a field means changing this text
  // as well.
  EXPECT_EQ(window_form({}),
            "WindowAttributes { title: None, title_bar: None, frame: None, min_size: None, max_size: None, "
            "aspect_ratio: None, size_to_content: None, resizable: None, movable: None, minimizable: None, "
            "maximizable: None, closable: None, focusable: None, activate: None, close_on_press: None, "
            "close_on_escape: None, close_on_blur: None, level: None, taskbar: None, workspaces: None, "
            "pointer_events: None, transparent: None, backdrop: None, shadow: None, progress: None }");
}

TEST(WindowText, GivenClearedAndSetFieldsPrintApart) {
  WindowAttributes a;
  a.title = "Notes";
  a.title_bar = TitleBar{.height = 40.0f, .style = kTitleBarHidden, .controls_offset = std::pair{8.0f, 4.0f}};
  a.frame = 0;
  a.min_size = std::optional<WindowSize>{};  // given without a value: cleared
  a.max_size = std::optional<WindowSize>{WindowSize{800, 600}};
  a.aspect_ratio = std::optional<float>{2.0f};
  a.size_to_content = kSizeToContentWidth;
  a.resizable = 1;
  // Keyword bytes print by table position: level 2 is `AboveDock`, pointer events 2 is `BoxNone`
  // and backdrop 4 is `Hud`.
  a.level = 2;
  a.pointer_events = 2;
  a.backdrop = 4;
  // The fraction prints as a percentage: 0.333 becomes `33.3%`.
  a.progress = std::optional<TaskbarProgress>{TaskbarProgress{ProgressState::Paused, 0.333f}};
  const std::string seen = window_form(a);
  const char* parts[] = {
      R"(title: Some("Notes"))",
      "title_bar: Some(TitleBarOptions { style: Hidden, height: Some(40pt), controls_offset: Some(Point { x: 8pt, y: "
      "4pt }) })",
      "frame: Some(None)",
      "min_size: Some(None)",
      "max_size: Some(Some(Size { width: 800pt, height: 600pt }))",
      "aspect_ratio: Some(Some(2.0))",
      "size_to_content: Some(Width)",
      "resizable: Some(true), movable: None",
      "level: Some(AboveDock)",
      "pointer_events: Some(BoxNone)",
      "backdrop: Some(Hud)",
      "progress: Some(Some(WindowProgress { value: Some(33.3%), state: Paused }))",
  };
  // Each fragment is searched for separately, so a failure names the missing one and shows the
  // full text.
  for (const char* part : parts) EXPECT_NE(seen.find(part), std::string::npos) << part << "\n" << seen;

  WindowAttributes cleared;
  cleared.progress = std::optional<TaskbarProgress>{};
  // The closing brace in the search text also proves that progress is the last field.
  EXPECT_NE(window_form(cleared).find("progress: Some(None) }"), std::string::npos);
  TaskbarProgress half{ProgressState::Normal, 0.5f};
  tf::Writer w;
  write_text(w, half);
  EXPECT_EQ(w.text(), "WindowProgress { value: Some(50%), state: Normal }");
}

TEST(WindowText, ThePrettyFormHasALinePerField) {
  const std::string pretty = window_form({}, true);
  // One line break follows the opening brace and one follows each of the 25 fields, which makes
  // 26; the closing brace has none after it.
  EXPECT_EQ(std::count(pretty.begin(), pretty.end(), '\n'), 26);
  // The 37 characters are the opening line with 19, the title line with 17 and the first space of
  // the next indent.
  EXPECT_EQ(pretty.substr(0, 37), "WindowAttributes {\n    title: None,\n ");
}

}  // namespace
}  // namespace qel_core::style
