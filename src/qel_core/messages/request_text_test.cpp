/*
 * Checks the printed text of requests against literal strings, in the compact and in the pretty
 * form. A local helper builds commands with boxed payloads, while other commands carry their
 * arguments inline, so both ways of passing a payload are covered. Whole strings are compared, so
 * a change to a printed field's name, order or number format fails here.
 */
#include "qel_core/messages/request_text.h"

#include <gtest/gtest.h>

#include <memory>

#include "qel_core/messages/op_record.h"
#include "qel_core/records/text_form.h"

namespace qel_core::messages {
namespace {

namespace vu = records;
using Kind = ViewCommandKind;

// Boxes the payload under the kind's code. The box doesn't keep the type, so the payload must be
// of the type that request_text reads for that kind.
template <class T>
vu::ViewCommand boxed(Kind kind, T payload) {
  return vu::ViewCommand{to_byte(kind), vu::ViewCommand::Boxed(std::make_shared<const T>(std::move(payload)))};
}

TEST(RequestText, EachRequestPrintsItsVariantAndPayload) {
  TextCommand load;
  load.text = "https://media.test/a.mp4";
  // The expected text lists the two names in this order and contains neither value.
  load.headers = {{"Authorization", "secret"}, {"Accept", "video/*"}};
  // ZoomTo appears with and without a center, and Load from a box and from a plain string, as
  // these take different branches. Code 99 lies past the name table.
  const std::pair<vu::ViewCommand, const char*> cases[] = {
      {vu::ViewCommand{to_byte(Kind::Focus), {}}, "Focus"},
      {vu::ViewCommand{to_byte(Kind::ScrollTo), vu::ViewCommand::ScrollTo{10, 0.5f, 1}},
       "ScrollTo { x: 10pt, y: 0.5pt, animated: true }"},
      {boxed(Kind::ZoomTo, ScrollCommand{2, 0, false, std::nullopt}), "ZoomTo { scale: 2.0, center: None, animated: false }"},
      {boxed(Kind::ZoomTo, ScrollCommand{1.5f, 0, true, std::array<float, 2>{3, 4}}),
       "ZoomTo { scale: 1.5, center: Some(Point { x: 3pt, y: 4pt }), animated: true }"},
      {boxed(Kind::ScrollToIndex, ScrollIndexCommand{3, 0.5f, std::nullopt, true}),
       "ScrollToIndex { index: 3, animated: true, view_position: 50%, view_offset: 0pt }"},
      {boxed(Kind::ScrollToEnd, ScrollCommand{0, 0, true, std::nullopt}), "ScrollToEnd { animated: true }"},
      {vu::ViewCommand{to_byte(Kind::SetSelection), vu::ViewCommand::Range{1, 3}}, "SetSelection { start: 1, end: 3 }"},
      // Header values are left out: they may hold credentials.
      {boxed(Kind::Load, load),
       R"(Load(WebLoad { url: "https://media.test/a.mp4", headers: ["Authorization", "Accept"] }))"},
      {vu::ViewCommand{to_byte(Kind::Load), std::string("a")}, R"(Load(WebLoad { url: "a", headers: [] }))"},
      {boxed(Kind::SendInput, InputCommand{InputKind::Click, 10, 4, "", InputKey::Enter}),
       "SendInput(Click { x: 10pt, y: 4pt })"},
      {boxed(Kind::SendInput, InputCommand{InputKind::Key, 0, 0, "", InputKey::Escape}),
       "SendInput(Key { key: Escape })"},
      {boxed(Kind::Seek, SeekCommand{12.5}), "Seek(12.5)"},
      {boxed(Kind::Native, NativeCommand{std::make_shared<const std::string>("play"), qel_util::JsonValue(2)}),
       R"(Native { name: "play", args: 2 })"},
      {boxed(Kind::SetStatusBar, AppearanceCommand{1, 2, 255}),
       "SetStatusBar(StatusBarSetting { hidden: Some(true), animated: None, style: None })"},
      {boxed(Kind::Desktop, WindowCommand{.form = kSetMenuForm}), "Desktop(SetMenu)"},
      {boxed(Kind::Measure, ViewOperand{7}), "Measure { call: 7 }"},
      {vu::ViewCommand{99, {}}, "Unknown(99)"},
  };
  for (const auto& [command, expected] : cases) EXPECT_EQ(request_text(command), expected);
}

TEST(RequestText, TheWarningNameComesFromTheCompactForm) {
  // The name keeps the opening bracket and the inner name, and stops before the fields or the
  // closing bracket.
  EXPECT_EQ(records::text_form::request_name(request_text(boxed(Kind::SetStatusBar, AppearanceCommand{}))),
            "SetStatusBar(StatusBarSetting");
  EXPECT_EQ(records::text_form::request_name(request_text(boxed(Kind::Desktop, WindowCommand{.form = kSetMenuForm}))),
            "Desktop(SetMenu");
  EXPECT_EQ(records::text_form::request_name(request_text(boxed(Kind::ZoomTo, ScrollCommand{}))), "ZoomTo");
  // Code 3 lies below the table's first code, 10, yet has a name; 78 is the first code past the
  // table's 68 entries.
  EXPECT_EQ(request_variant_name(3), "LayoutAnimation");
  EXPECT_EQ(request_variant_name(78), "");
}

TEST(RequestText, ThePrettyFormOfARequest) {
  // Each field gets its own line, four spaces in, with a comma after the last one too, and no line
  // break follows the closing brace.
  EXPECT_EQ(request_text(boxed(Kind::ZoomTo, ScrollCommand{2, 0, false, std::nullopt}), true),
            "ZoomTo {\n    scale: 2.0,\n    center: None,\n    animated: false,\n}");
}

}  // namespace
}  // namespace qel_core::messages
