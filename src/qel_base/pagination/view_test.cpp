/*
 * Builds a Pagination through the control fixture, sets its props as JSON text and checks the
 * elements, the events and the render requests that come of it. The tree is taken from view() and
 * read again after later prop changes, so the expectations also cover memos updating elements that
 * already exist. The helpers run the flows' renders by hand to see what a control shows at that
 * moment. Events and render requests are taken out as they are read, so an expectation sees what
 * was queued since the last read. In the root, child 0 is previous, child 1 holds the items and
 * child 3 is next.
 */
#include "qel_base/pagination/view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qel_base/button/pressable.h"
#include "qel_base/testing/control_fixture.h"
#include "qel_core/components/flow/flow_child.h"
#include "qel_core/components/flow/script_render.h"
#include "qel_core/components/props/prop_records.h"
#include "qel_core/style/property.h"
#include "qel_core/style/style_value.h"
#include "qel_util/json.h"

namespace qel_base::pagination {
namespace {

namespace c = qel_core::components;
namespace m = qel_core::messages;
namespace st = qel_core::style;
namespace r = qel_core::reactive;
using qel_core::records::EventKind;

// The tests index the result of slots() by position. Index 0 is the page element of slot 0; from
// slot 1 on, slot s has its page element at 2s-1 and its ellipsis element at 2s. Slot 3 is thus at
// 5 and 6, and seven slots give 13 elements.
class PaginationViewTest : public testing::ControlFixture {
 protected:
  registry::TableComponent& make() { return ControlFixture::make(kTypeName); }
  // The slot elements as the items container's flow builds them now.
  static std::vector<c::ElementBuilder> slots(const c::ElementBuilder& root) {
    // The items container is the root's second child and its first child is the flow. at() and
    // std::get throw when the tree has another shape, so a changed layout fails here and not in a
    // later expectation.
    const auto& flow = std::get<c::FlowPayload>(root.children.at(1).children.at(0).payload).child;
    auto built = std::get<c::Dynamic>(flow).render->render();
    EXPECT_TRUE(built);
    return built ? std::move(*built) : std::vector<c::ElementBuilder>{};
  }
  // What a control's content flow shows now.
  static std::vector<c::ElementBuilder> content(const c::ElementBuilder& control) {
    const auto& flow = std::get<c::FlowPayload>(control.children.at(0).payload).child;
    auto built = std::get<c::Dynamic>(flow).render->render();
    EXPECT_TRUE(built);
    return built ? std::move(*built) : std::vector<c::ElementBuilder>{};
  }
  static std::string content_text(const c::ElementBuilder& control) {
    std::vector<c::ElementBuilder> shown = content(control);
    EXPECT_EQ(shown.size(), 1u);
    return shown.empty() ? std::string() : text_of(shown[0]);
  }
  // The render requests queued so far as "key json" lines, or "-key" for a
  // withdrawn render; taken.
  std::vector<std::string> take_renders() {
    std::vector<std::string> out;
    // Component events of other kinds are skipped, but the clear below drops them as well, so
    // anything else a test wants from this queue must be read before this call.
    for (r::PendingComponentEvent& pending : rt_.component_events) {
      auto* box = dynamic_cast<c::RenderRequestBox*>(pending.event.get());
      if (box == nullptr) continue;
      EXPECT_EQ(box->prop, kRenderItemProp);
      EXPECT_EQ(box->host, 7u);
      out.push_back(box->withdraw ? "-" + box->key : box->key + " " + qel_util::json::to_string(box->value));
    }
    rt_.component_events.clear();
    return out;
  }
  static bool hidden(const c::ElementBuilder& element) {
    // An element without a style binding counts as shown. With one, a Display declaration of
    // whatever value counts as hidden, so a binding that set Display to show an element would be
    // misread here.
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
      // Hidden elements are passed over before their content is built, because content_text
      // expects exactly one element in it.
      if (hidden(element)) continue;
      if (!out.empty()) out += ' ';
      out += content_text(element);
    }
    return out;
  }
  static bool disabled(const c::ElementBuilder& element) {
    const c::ElementProps props = applied(element);
    // The flag is expected on both enabled and disabled controls; a missing entry fails the test
    // and does not pass for enabled.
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
  // visiblePages is not set, so this is the default count: 7 page elements and 6 ellipsis
  // elements, 13 in all. Five of them show on page 1 and the other eight are hidden.
  EXPECT_EQ(elements.size(), 7u + 6u) << "seven page elements, an ellipsis element for all but the first";
  EXPECT_EQ(shown(elements), "1 2 3 \u2026 10");
  EXPECT_TRUE(disabled(root->children[0])) << "previous at its edge";
  EXPECT_FALSE(disabled(root->children[3]));
  EXPECT_EQ(content_text(root->children[0]), kPreviousGlyph);
  EXPECT_EQ(state_of(elements[0]), (m::AccessibilityState{.selected = 1, .current = 1})) << "page 1 is current";
  EXPECT_EQ(state_of(elements[1]), m::AccessibilityState{});

  // A new page changes only what the slots show.
  set(pagination, "page", "4");
  // The elements built for page 1 are read again without calling slots(), which shows that the
  // same elements follow `page`.
  EXPECT_EQ(shown(elements), "1 \u2026 3 4 5 \u2026 10");
  set(pagination, "page", "9");
  EXPECT_EQ(shown(elements), "1 \u2026 8 9 10");
  EXPECT_FALSE(disabled(root->children[0]));
  set(pagination, "compact", "true");
  EXPECT_EQ(shown(elements), "") << "compact hides pages and ellipses";
  set(pagination, "visiblePages", "4294967295");
  // 4294967295 is the largest u32. Held to 1000 it gives two slots more than that, 1002 page and
  // 1001 ellipsis elements. The slots are fetched anew because `elements` belongs to the set built
  // before the change.
  EXPECT_EQ(slots(*root).size(), 1002u + 1001u) << "a visiblePages above 1000 acts as 1000";
}

TEST_F(PaginationViewTest, PressesEmitTheChosenPageOnly) {
  registry::TableComponent& pagination = make();
  set(pagination, "totalPages", "10");
  set(pagination, "page", "9");
  std::optional<c::ElementBuilder> root = pagination.view();
  ASSERT_TRUE(root);
  std::vector<c::ElementBuilder> elements = slots(*root);
  // Focus comes before the press, as it would for a user. Page 9 of 10 then makes next propose 10.
  fire(root->children[3], EventKind::Focus);
  fire(root->children[3], EventKind::Press);
  EXPECT_EQ(take_events(), (std::vector<std::string>{"change {\"page\":10}"}));
  // The application never answers: the same press proposes the same page.
  fire(root->children[3], EventKind::Press);
  // The proposal is worked out from the `page` prop, still 9, and not from the page proposed last;
  // a count kept inside the control would give 11 here.
  EXPECT_EQ(take_events(), (std::vector<std::string>{"change {\"page\":10}"}));
  fire(root->children[0], EventKind::Press);
  EXPECT_EQ(take_events(), (std::vector<std::string>{"change {\"page\":8}"}));
  // The page element of slot 3 shows 9, the current page: nothing.
  fire(elements[2 * 3 - 1], EventKind::Press);
  EXPECT_TRUE(take_events().empty());
  fire(elements[0], EventKind::Press);
  EXPECT_EQ(take_events(), (std::vector<std::string>{"change {\"page\":1}"}));
  set(pagination, "disabled", "true");
  // Slot 0 shows page 1 while page 9 is current, so this press emitted an event a moment ago; now
  // `disabled` alone holds it back.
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
  // `answer` is the page the application sets after next has proposed 10, `blur_first` takes the
  // focus away before that answer, and `commands` is the number of element commands expected.
  struct Case {
    const char* what;
    uint32_t answer;
    bool blur_first;
    size_t commands;
  } cases[] = {{"answered as asked", 10, false, 1}, {"answered otherwise", 3, false, 0}, {"focus gone", 10, true, 0}};
  // The loop variable hides the namespace alias c, yet c::ElementBuilder below still compiles,
  // because a name before :: is looked up among namespaces and types only.
  for (const Case& c : cases) {
    registry::TableComponent& pagination = make();
    set(pagination, "totalPages", "10");
    set(pagination, "page", "9");
    std::optional<c::ElementBuilder> root = pagination.view();
    ASSERT_TRUE(root);
    std::vector<c::ElementBuilder> elements = slots(*root);
    // The page elements are made: each one's node.
    for (size_t i = 0; i < elements.size(); i += (i == 0 ? 1 : 2)) {
      // Stands in for mounting: the page elements sit at 0, 1, 3, 5 and so on, and get the node
      // ids 100, 101, 103, 105. The cell is written through next, so the handle must exist.
      ASSERT_TRUE(elements[i].props.extras && elements[i].props.extras->node_handle) << i;
      *c::node_handle_cell(elements[i].props.extras->node_handle) = static_cast<uint32_t>(100 + i);
    }
    (void)executor_->take_all();
    // The executor was emptied just above, so the commands counted below come from this focus,
    // press and answer.
    fire(root->children[3], EventKind::Focus);
    fire(root->children[3], EventKind::Press);
    // The blur falls between the press and the answer, when the move is already waiting; it has to
    // cancel that move.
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
    // In the second case the answer 3 dropped the waiting move, so page 10 arriving later must not
    // revive it. In the first case the move was used up by the answer.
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
  // Destroys the component while `root` and `elements` still hold its handlers, so those handlers
  // must cope with reactive state that has gone.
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
  EXPECT_EQ(content_text(root->children[0]), "Back");
  // The label is also the control's own first text and not just the content shown inside it.
  EXPECT_EQ(applied(root->children[0]).first_text.view(), "Back");
  EXPECT_EQ(content_text(root->children[3]), kNextGlyph);
  // totalPages is not set here, and without pages to move between both edge controls are blocked
  // too.
  EXPECT_EQ(shown(slots(*root)), "") << "no pages for a single page";
  EXPECT_TRUE(disabled(root->children[0]));
  EXPECT_TRUE(disabled(root->children[3]));
}

TEST_F(PaginationViewTest, RenderItemAsksOnceForEachShownControlAndAgainOnlyForChangedRecords) {
  registry::TableComponent& pagination = make();
  set(pagination, "totalPages", "10");
  set(pagination, "page", "4");
  set(pagination, "renderItem", "true");
  std::optional<c::ElementBuilder> root = pagination.view();
  ASSERT_TRUE(root);
  std::vector<c::ElementBuilder> elements = slots(*root);
  // The edge controls ask first, then the slots in order.
  const std::vector<std::string> first = take_renders();
  // `end` is exclusive. On page 4 the items read 1 … 3 4 5 … 10, so ellipsis-1 stands for page 2
  // alone with start 2 and end 3, and ellipsis-5 for pages 6 to 9 with start 6 and end 10.
  EXPECT_EQ(first, (std::vector<std::string>{
                       R"(previous {"current":false,"disabled":false,"kind":"previous","page":3})",
                       R"(next {"current":false,"disabled":false,"kind":"next","page":5})",
                       R"(page-0 {"current":false,"disabled":false,"kind":"page","page":1})",
                       R"(ellipsis-1 {"current":false,"disabled":false,"end":3,"kind":"ellipsis","page":2,"start":2})",
                       R"(page-2 {"current":false,"disabled":false,"kind":"page","page":3})",
                       R"(page-3 {"current":true,"disabled":false,"kind":"page","page":4})",
                       R"(page-4 {"current":false,"disabled":false,"kind":"page","page":5})",
                       R"(ellipsis-5 {"current":false,"disabled":false,"end":10,"kind":"ellipsis","page":6,"start":6})",
                       R"(page-6 {"current":false,"disabled":false,"kind":"page","page":10})",
                   }))
      << "the hidden page and ellipsis elements ask nothing";
  EXPECT_TRUE(std::holds_alternative<c::FlowPayload>(content(elements[0]).at(0).payload))
      << "a rendered control shows the script's render through its slot's flow, not the text";

  // Page 5: slot 0 (page 1) and slot 6 (page 10) keep their records and
  // their renders; the others render again.
  set(pagination, "page", "5");
  std::vector<std::string> second = take_renders();
  // Sorted because the order among the slots does not matter here; '-' sorts before the letters,
  // so the withdrawals come first. Seven controls changed, which gives seven withdrawals and seven
  // new requests.
  std::sort(second.begin(), second.end());
  EXPECT_EQ(second, (std::vector<std::string>{
                        "-ellipsis-1", "-ellipsis-5", "-next", "-page-2", "-page-3", "-page-4", "-previous",
                        R"(ellipsis-1 {"current":false,"disabled":false,"end":4,"kind":"ellipsis","page":2,"start":2})",
                        R"(ellipsis-5 {"current":false,"disabled":false,"end":10,"kind":"ellipsis","page":7,"start":7})",
                        R"(next {"current":false,"disabled":false,"kind":"next","page":6})",
                        R"(page-2 {"current":false,"disabled":false,"kind":"page","page":4})",
                        R"(page-3 {"current":true,"disabled":false,"kind":"page","page":5})",
                        R"(page-4 {"current":false,"disabled":false,"kind":"page","page":6})",
                        R"(previous {"current":false,"disabled":false,"kind":"previous","page":4})",
                    }));

  // Compact hides the pages and ellipses: their renders go back at the
  // frame update, and a shown control asks nothing new.
  set(pagination, "compact", "true");
  EXPECT_TRUE(take_renders().empty()) << "given back only at the frame update";
  c::hand_back_releases();
  std::vector<std::string> gone = take_renders();
  std::sort(gone.begin(), gone.end());
  // Previous and next are not in the list: compact leaves them shown with unchanged records, so
  // they keep their renders.
  EXPECT_EQ(gone, (std::vector<std::string>{"-ellipsis-1", "-ellipsis-5", "-page-0", "-page-2", "-page-3", "-page-4",
                                            "-page-6"}));
  // Hidden and shown again before the frame update: the render stays.
  set(pagination, "compact", "false");
  EXPECT_EQ(take_renders().size(), 7u) << "withdrawn renders are asked for anew";
  set(pagination, "compact", "true");
  set(pagination, "compact", "false");
  c::hand_back_releases();
  // Hiding and showing within one frame cancels out, with neither a withdrawal nor a second
  // request.
  EXPECT_TRUE(take_renders().empty());

  // Without a function the controls show their texts again.
  set(pagination, "renderItem", "null");
  EXPECT_EQ(content_text(root->children[3]), kNextGlyph);
  c::hand_back_releases();
  // Nine are the seven slot controls together with previous and next, which had kept their renders
  // through all the compact changes.
  EXPECT_EQ(take_renders().size(), 9u) << "every render withdrawn";
}

TEST_F(PaginationViewTest, RefusesBadValues) {
  registry::TableComponent& pagination = make();
  // `error` is a part of the message, found anywhere in it, so the wording around it may change.
  // The last case is refused for the prop's name, whatever its value.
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
