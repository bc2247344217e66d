#include "qel_base/pagination/view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_base/button/pressable.h"
#include "qel_base/testing/control_fixture.h"
#include "qel_core/components/flow/flow_child.h"
#include "qel_core/components/props/prop_records.h"
#include "qel_core/style/property.h"
#include "qel_core/style/style_value.h"

namespace qel_base::pagination {
namespace {

namespace c = qel_core::components;
namespace m = qel_core::messages;
namespace st = qel_core::style;
using qel_core::records::EventKind;

class PaginationViewTest : public testing::ControlFixture {
 protected:
  registry::TableComponent& make() { return ControlFixture::make(kTypeName); }
  // The slot elements as the items container's flow builds them now.
  static std::vector<c::ElementBuilder> slots(const c::ElementBuilder& root) {
    const auto& flow = std::get<c::FlowPayload>(root.children.at(1).children.at(0).payload).child;
    auto built = std::get<c::Dynamic>(flow).render->render();
    EXPECT_TRUE(built);
    return built ? std::move(*built) : std::vector<c::ElementBuilder>{};
  }
  static bool hidden(const c::ElementBuilder& element) {
    if (!element.style.binding) return false;
    auto entries = element.style.binding->entries();
    EXPECT_TRUE(entries);
    for (const st::StyleValue& value : *entries)
      if (const auto* d = std::get_if<st::DeclarationEntry>(&value); d && d->property == st::PropertyId::Display)
        return true;
    return false;
  }
  // The shown elements' texts in order, "…" for an ellipsis.
  static std::string shown(const std::vector<c::ElementBuilder>& elements) {
    std::string out;
    for (const c::ElementBuilder& element : elements) {
      if (hidden(element)) continue;
      if (!out.empty()) out += ' ';
      out += text_of(element.children.at(0));
    }
    return out;
  }
  static bool disabled(const c::ElementBuilder& element) {
    const c::ElementProps props = applied(element);
    const m::PropValue* flag = entry(props, m::PropKind::WebViewVideoGroup, pressable::kDisabledSubKind);
    EXPECT_NE(flag, nullptr);
    return flag && std::get<bool>(flag->payload);
  }
};

TEST_F(PaginationViewTest, SlotsShowTheWindowAndHideTheRest) {
  registry::TableComponent& pagination = make();
  set(pagination, "totalPages", "10");
  set(pagination, "page", "1");
  std::optional<c::ElementBuilder> root = pagination.view();
  ASSERT_TRUE(root);
  EXPECT_EQ(role_of(*root), kRoleNavigation);
  ASSERT_EQ(root->children.size(), 4u) << "previous, the items, the children, next";
  std::vector<c::ElementBuilder> elements = slots(*root);
  EXPECT_EQ(elements.size(), 7u + 6u) << "seven page elements, an ellipsis element for all but the first";
  EXPECT_EQ(shown(elements), "1 2 3 \u2026 10");
  EXPECT_TRUE(disabled(root->children[0])) << "previous at its edge";
  EXPECT_FALSE(disabled(root->children[3]));
  EXPECT_EQ(text_of(root->children[0].children.at(0)), kPreviousGlyph);
  EXPECT_EQ(state_of(elements[0]), (m::AccessibilityState{.selected = 1, .current = 1})) << "page 1 is current";
  EXPECT_EQ(state_of(elements[1]), m::AccessibilityState{});

  // A new page changes only what the slots show.
  set(pagination, "page", "4");
  EXPECT_EQ(shown(elements), "1 \u2026 3 4 5 \u2026 10");
  set(pagination, "page", "9");
  EXPECT_EQ(shown(elements), "1 \u2026 8 9 10");
  EXPECT_FALSE(disabled(root->children[0]));
  set(pagination, "compact", "true");
  EXPECT_EQ(shown(elements), "") << "compact hides pages and ellipses";
  set(pagination, "visiblePages", "4294967295");
  EXPECT_EQ(slots(*root).size(), 1002u + 1001u) << "a visiblePages above 1000 acts as 1000";
}

TEST_F(PaginationViewTest, PressesEmitTheChosenPageOnly) {
  registry::TableComponent& pagination = make();
  set(pagination, "totalPages", "10");
  set(pagination, "page", "9");
  std::optional<c::ElementBuilder> root = pagination.view();
  ASSERT_TRUE(root);
  std::vector<c::ElementBuilder> elements = slots(*root);
  fire(root->children[3], EventKind::Focus);
  fire(root->children[3], EventKind::Press);
  EXPECT_EQ(take_events(), (std::vector<std::string>{"change {\"page\":10}"}));
  // The application never answers: the same press proposes the same page.
  fire(root->children[3], EventKind::Press);
  EXPECT_EQ(take_events(), (std::vector<std::string>{"change {\"page\":10}"}));
  fire(root->children[0], EventKind::Press);
  EXPECT_EQ(take_events(), (std::vector<std::string>{"change {\"page\":8}"}));
  // The page element of slot 3 shows 9, the current page: nothing.
  fire(elements[2 * 3 - 1], EventKind::Press);
  EXPECT_TRUE(take_events().empty());
  fire(elements[0], EventKind::Press);
  EXPECT_EQ(take_events(), (std::vector<std::string>{"change {\"page\":1}"}));
  set(pagination, "disabled", "true");
  fire(elements[0], EventKind::Press);
  fire(root->children[3], EventKind::Press);
  EXPECT_TRUE(take_events().empty()) << "a disabled navigator emits nothing";
  EXPECT_TRUE(disabled(root->children[3]));
  set(pagination, "page", "10");
  set(pagination, "disabled", "false");
  fire(root->children[3], EventKind::Press);
  EXPECT_TRUE(take_events().empty()) << "next is blocked on the last page";
}

// The focus move after next reaches the last page: the slot showing the
// page answered takes the focus, once, while a control of this Pagination
// has it; another answer, or the focus gone, moves nothing.
TEST_F(PaginationViewTest, TheFocusFollowsTheAnsweredPage) {
  struct Case {
    const char* what;
    uint32_t answer;
    bool blur_first;
    size_t commands;
  } cases[] = {{"answered as asked", 10, false, 1}, {"answered otherwise", 3, false, 0}, {"focus gone", 10, true, 0}};
  for (const Case& c : cases) {
    registry::TableComponent& pagination = make();
    set(pagination, "totalPages", "10");
    set(pagination, "page", "9");
    std::optional<c::ElementBuilder> root = pagination.view();
    ASSERT_TRUE(root);
    std::vector<c::ElementBuilder> elements = slots(*root);
    // The page elements are made: each one's node.
    for (size_t i = 0; i < elements.size(); i += (i == 0 ? 1 : 2)) {
      ASSERT_TRUE(elements[i].props.extras && elements[i].props.extras->node_handle) << i;
      *c::node_handle_cell(elements[i].props.extras->node_handle) = static_cast<uint32_t>(100 + i);
    }
    (void)executor_->take_all();
    fire(root->children[3], EventKind::Focus);
    fire(root->children[3], EventKind::Press);
    if (c.blur_first) fire(root->children[3], EventKind::Blur);
    set(pagination, "page", std::to_string(c.answer));
    size_t commands = 0;
    for (const qel_core::executor::TaskRecord& record : executor_->take_all())
      if (record.kind == qel_core::executor::TaskRecord::Kind::ElementCommand) ++commands;
    EXPECT_EQ(commands, c.commands) << c.what;
    // Once made or cleared, the move does not come back.
    set(pagination, "page", "10");
    set(pagination, "page", "9");
    set(pagination, "page", "10");
    EXPECT_TRUE(executor_->take_all().empty()) << c.what;
    take_events();
  }
}

TEST_F(PaginationViewTest, PressesAfterThePaginationIsGoneDoNothing) {
  registry::TableComponent& pagination = make();
  set(pagination, "totalPages", "10");
  std::optional<c::ElementBuilder> root = pagination.view();
  ASSERT_TRUE(root);
  std::vector<c::ElementBuilder> elements = slots(*root);
  made_.clear();
  fire(root->children[3], EventKind::Press);
  fire(elements[2], EventKind::Press);
  EXPECT_TRUE(take_events().empty());
}

TEST_F(PaginationViewTest, LabelsReplaceTheGlyphs) {
  registry::TableComponent& pagination = make();
  set(pagination, "previousAccessibilityLabel", "\"Back\"");
  std::optional<c::ElementBuilder> root = pagination.view();
  ASSERT_TRUE(root);
  EXPECT_EQ(text_of(root->children[0].children.at(0)), "Back");
  EXPECT_EQ(applied(root->children[0]).first_text.view(), "Back");
  EXPECT_EQ(text_of(root->children[3].children.at(0)), kNextGlyph);
  EXPECT_EQ(shown(slots(*root)), "") << "no pages for a single page";
  EXPECT_TRUE(disabled(root->children[0]));
  EXPECT_TRUE(disabled(root->children[3]));
}

TEST_F(PaginationViewTest, RefusesBadValues) {
  registry::TableComponent& pagination = make();
  struct Case {
    std::string_view prop, json, error;
  } cases[] = {
      {"page", "-1", "expected an integer that fits u32, got "},
      {"totalPages", "1.5", "expected an integer that fits u32, got "},
      {"visiblePages", "\"5\"", "a number"},
      {"children", "1", "unknown prop `children`"},
  };
  for (const Case& c : cases) {
    const qel_util::JsonValue value = *qel_util::json::parse(c.json);
    auto done = pagination.set_named_prop(c.prop, &value);
    ASSERT_FALSE(done) << c.prop;
    EXPECT_NE(done.error().find(c.error), std::string::npos) << done.error();
  }
}

}  // namespace
}  // namespace qel_base::pagination
