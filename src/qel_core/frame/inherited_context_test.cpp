// The inherited text contexts of element nodes, seen through the text
// blocks that read them: what a change reaches, what it leaves alone, and
// what an insertion hands down.
#include "qel_core/tree/inherited_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/layout/text_context.h"
#include "qel_core/messages/element_kinds.h"
#include "qel_core/tree/dirty_bits.h"
#include "qel_core/style/style_object.h"

namespace qel_core::frame::inherited_context_tests {
namespace {

using messages::PropKind;
using style::StyleInput;
using testing::CoreFixture;
using Lines = std::vector<std::string>;

struct ContextCore : CoreFixture {
  const tree::ElementNode& node(records::NodeId id) { return core.tree().element(key(id)); }
  float size_of(records::NodeId text) {
    const layout::TextContext* block =
        layout::text_context(core.tree().layout_tree(), *core.tree().element(key(text)).layout);
    EXPECT_NE(block, nullptr);
    EXPECT_FALSE(block->params->styled.runs.empty());
    return block->params->styled.runs[0].style.size;
  }
  bool queued(records::NodeId text) {
    const std::vector<std::uint32_t>& q = core.tree().dirty_text_blocks();
    return std::find(q.begin(), q.end(), key(text)) != q.end();
  }
  void font_size(records::NodeId id, StyleInput size) { style(id, {{"fontSize", size}}); }
  // A view under `parent`, with a font size when one is given.
  void view_under(records::NodeId parent, records::NodeId id, std::optional<StyleInput> size = std::nullopt) {
    create(id);
    if (size) font_size(id, *size);
    insert(parent, id);
  }
  // A text element `text` holding the plain text node `plain`, under `parent`.
  void text_under(records::NodeId parent, records::NodeId text, records::NodeId plain, std::string content) {
    paragraph(text, plain, std::move(content));
    insert(parent, text);
  }
  void set_class(records::NodeId id, const char* classes) {
    apply({messages::SetNativeProp{id, commands::testing::pv(PropKind::Class, commands::testing::shared(classes))}});
  }
};

struct InheritedContexts : ::testing::Test, ContextCore {};

// A font size set on a view reaches the texts that inherit it, directly or
// through a relative size, and stops at a child whose own absolute size
// makes its children's context equal to what it was. A sibling subtree
// keeps its record, and a plain text node never holds a context.
TEST_F(InheritedContexts, AChangeReachesExactlyTheNodesThatInheritIt) {
  view_under(1, 10);
  text_under(10, 3, 4, "abc");
  view_under(10, 12, StyleInput::num(20));
  text_under(12, 13, 16, "own");
  view_under(10, 14, StyleInput::str("1.5em"));
  text_under(14, 15, 17, "rel");
  view_under(1, 20);
  text_under(20, 21, 22, "apart");
  (void)step();
  ASSERT_EQ(size_of(3), 14.0f);
  ASSERT_EQ(size_of(13), 20.0f);
  ASSERT_EQ(size_of(15), 21.0f);
  const tree::InheritedContext* apart = node(21).inherited.get();

  const std::uint64_t before = core.tree().context_changes();
  font_size(10, StyleInput::num(30));
  // 3, 12, 14 and 15; 13's context is equal by value and is not visited.
  EXPECT_EQ(core.tree().context_changes() - before, 4u);
  EXPECT_TRUE(queued(3));
  EXPECT_TRUE(queued(15));
  EXPECT_FALSE(queued(13));
  EXPECT_FALSE(queued(21));
  EXPECT_EQ(node(21).inherited.get(), apart);
  // The plain text node waits in its text element's text, outside the
  // tree, or holds no context.
  const std::optional<std::uint32_t> plain = core.dispatcher.key_of(4);
  EXPECT_TRUE(!plain || !core.tree().element(*plain).inherited);
  (void)step();
  EXPECT_EQ(size_of(3), 30.0f);
  EXPECT_EQ(size_of(13), 20.0f);
  EXPECT_EQ(size_of(15), 45.0f);

  // A style change that no inheritable value follows walks nothing.
  const std::uint64_t settled = core.tree().context_changes();
  style(10, {{"fontSize", StyleInput::num(30)}, {"textDecorationLine", StyleInput::str("underline")}});
  EXPECT_EQ(core.tree().context_changes(), settled);
  EXPECT_FALSE(queued(3));
}

// Views that set no text style share the record they received: one record
// for a whole chain below the view that sets one.
TEST_F(InheritedContexts, ViewsWithoutATextStyleShareOneRecord) {
  create(10);
  style(10, {{"color", StyleInput::str("red")}});
  insert(1, 10);
  view_under(10, 11);
  create(12);
  style(12, {{"width", StyleInput::num(40)}});
  insert(11, 12);
  text_under(12, 3, 4, "abc");
  ASSERT_TRUE(node(11).inherited);
  EXPECT_EQ(node(11).inherited.get(), node(12).inherited.get());
  EXPECT_EQ(node(12).inherited.get(), node(3).inherited.get());
  EXPECT_EQ(node(3).inherited->text.style.color, 0xFF0000FFu);
}

// A relative chain with no absolute size above it resolves against 14.
TEST_F(InheritedContexts, RelativeSizesWithNoAbsoluteSizeAboveResolveAgainstFourteen) {
  view_under(1, 10, StyleInput::str("2em"));
  view_under(10, 11, StyleInput::str("150%"));
  text_under(11, 3, 4, "abc");
  (void)step();
  EXPECT_EQ(size_of(3), 42.0f);
}

// Lengths in em follow the font size they stand on: when a font size
// above changes, an element whose letter spacing, line height or own font
// size is in em (given by its classes or its style) sets its text again
// with the values the new size gives, and so does the text it holds.
TEST(InheritedContextEm, EmLengthsBelowAChangedFontSizeFollowIt) {
  struct Case {
    const char* what;
    const char* classes;  // on the em element; none: `property` in its style
    const char* property;
    const char* value;
    float at20, at30;  // the text's size, letter spacing or line height
    enum { Size, Spacing, Line } reads;
  };
  const Case cases[] = {
      {"tracking class", "tracking-[0.5em]", nullptr, nullptr, 10, 15, Case::Spacing},
      {"letter spacing style", nullptr, "letterSpacing", "0.5em", 10, 15, Case::Spacing},
      {"leading class", "leading-[2em]", nullptr, nullptr, 40, 60, Case::Line},
      {"line height style", nullptr, "lineHeight", "2em", 40, 60, Case::Line},
      {"font size style", nullptr, "fontSize", "1.5em", 30, 45, Case::Size},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ContextCore f;
    f.view_under(1, 10, StyleInput::num(20));
    f.create(14);
    if (c.classes) {
      f.set_class(14, c.classes);
    } else {
      f.style(14, {{c.property, StyleInput::str(c.value)}});
    }
    f.insert(10, 14);
    f.text_under(14, 3, 4, "abc");
    (void)f.step();
    auto read = [&] {
      const layout::TextContext* block =
          layout::text_context(f.core.tree().layout_tree(), *f.core.tree().element(f.key(3)).layout);
      const text::TextRunStyle& run = block->params->styled.runs.at(0).style;
      return c.reads == Case::Size ? run.size : c.reads == Case::Spacing ? run.letter_spacing : run.line_height;
    };
    EXPECT_EQ(read(), c.at20);
    f.font_size(10, StyleInput::num(30));
    EXPECT_TRUE(f.queued(3));
    (void)f.step();
    EXPECT_EQ(read(), c.at30);
  }
}

// An element moved under another parent, alone or with the subtree it
// heads, takes the new parent's text style, and its texts are set again.
TEST_F(InheritedContexts, AMovedSubtreeTakesItsNewParentsStyle) {
  view_under(1, 10, StyleInput::num(20));
  view_under(1, 20, StyleInput::num(12));
  text_under(10, 3, 4, "abc");
  view_under(10, 30);
  text_under(30, 31, 32, "deep");
  (void)step();
  ASSERT_EQ(size_of(3), 20.0f);
  ASSERT_EQ(size_of(31), 20.0f);

  remove(10, 3);
  insert(20, 3);
  remove(10, 30);
  insert(20, 30);
  EXPECT_TRUE(queued(3));
  EXPECT_TRUE(queued(31));
  (void)step();
  EXPECT_EQ(size_of(3), 12.0f);
  EXPECT_EQ(size_of(31), 12.0f);
}

// The walk goes on through a paragraph: a text inside one of its
// attachments has its own block, which a change above the paragraph
// reaches too.
TEST_F(InheritedContexts, AChangeReachesATextInsideAParagraphsAttachment) {
  view_under(1, 10);
  text_under(10, 3, 4, "see ");
  view_under(3, 40);
  text_under(40, 41, 42, "inner");
  (void)step();
  ASSERT_EQ(size_of(41), 14.0f);
  font_size(10, StyleInput::num(24));
  EXPECT_TRUE(queued(3));
  EXPECT_TRUE(queued(41));
  (void)step();
  EXPECT_EQ(size_of(3), 24.0f);
  EXPECT_EQ(size_of(41), 24.0f);
}

// The text-flow classes of a view are inherited by the paragraphs below:
// turning them off and on sets the text again.
TEST_F(InheritedContexts, TextFlowClassesOfAViewReachTheParagraphsBelow) {
  style(1, {{"alignItems", StyleInput::str("flex-start")}});
  create(10);
  set_class(10, "text-nowrap");
  insert(1, 10);
  text_under(10, 3, 4, "aaaa bbbb cccc");
  style(3, {{"width", StyleInput::num(40)}});
  EXPECT_EQ(only(step(), "SetTextLayout"), (Lines{"SetTextLayout 3 lines 1 box 0 0 40 18"}));
  set_class(10, "text-wrap");
  EXPECT_EQ(only(step(), "SetTextLayout"), (Lines{"SetTextLayout 3 lines 3 box 0 0 40 53"}));
  set_class(10, "text-nowrap");
  EXPECT_EQ(only(step(), "SetTextLayout"), (Lines{"SetTextLayout 3 lines 1 box 0 0 40 18"}));
}

// Which styles hand their children a context of their own: exactly those
// that set a value the text below inherits.
TEST(InheritedContext, AStyleStartsAContextOnlyWhenItSetsAnInheritedValue) {
  struct Case {
    const char* property;
    StyleInput value;
    bool starts;
  };
  const Case cases[] = {
      {"fontSize", StyleInput::num(20), true},
      {"fontSize", StyleInput::str("2em"), true},
      {"color", StyleInput::str("blue"), true},
      {"fontWeight", StyleInput::str("bold"), true},
      {"fontStyle", StyleInput::str("italic"), true},
      {"letterSpacing", StyleInput::num(2), true},
      {"lineHeight", StyleInput::num(30), true},
      {"textAlign", StyleInput::str("center"), true},
      {"numberOfLines", StyleInput::num(2), true},
      {"width", StyleInput::num(40), false},
      {"backgroundColor", StyleInput::str("red"), false},
      {"textDecorationLine", StyleInput::str("underline"), false},
  };
  EXPECT_FALSE(tree::sets_inherited_text(style::make_computed_style()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.property);
    style::StyleEntries entries;
    style::ComputedStyle s = style::make_computed_style();
    ASSERT_EQ(style::apply_object_property(entries, s, c.property, c.value), style::StyleObjectOutcome::Handled);
    EXPECT_EQ(tree::sets_inherited_text(s), c.starts);
    tree::InheritedText merged = tree::default_inherited_text();
    tree::merge_text_style(merged, s);
    // A style that sets nothing inherited merges to the default.
    EXPECT_EQ(!tree::inherited_text_equal(merged, tree::default_inherited_text()), c.starts);
  }
}

// A change of the font settings an element inherits marks a web view that
// asks for inherited styling for its record, and a native component that
// mirrors inherited values for all its values; without the setting, or
// for a change of another inherited value, neither is marked.
TEST(InheritedContextNative, FontSettingsReachTheNativeViewsThatMirrorInheritedValues) {
  struct Case {
    const char* name;
    std::uint8_t kind;
    bool mirrors;
    const char* parent_classes;
    bool marked;
  };
  const Case cases[] = {
      {"a mirroring component, tabular numbers", messages::element_kind::kNative, true, "tabular-nums", true},
      {"a mirroring component, small caps", messages::element_kind::kNative, true, "small-caps", true},
      {"a component that does not mirror", messages::element_kind::kNative, false, "tabular-nums", false},
      {"a mirroring component, a colour change", messages::element_kind::kNative, true, "text-red-500", false},
      {"a web view asking for inherited styling", messages::element_kind::kWebView, true, "tabular-nums", true},
      {"a web view that does not ask", messages::element_kind::kWebView, false, "tabular-nums", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ContextCore f;
    f.create(10);
    f.insert(1, 10);
    f.create(11, c.kind);
    f.insert(10, 11);
    tree::NodeExtra& extra = tree::node_extra_mut(f.core.tree().element_mut(f.key(11)));
    const bool web_view = c.kind == messages::element_kind::kWebView;
    if (web_view) {
      if (!extra.element_record) extra.element_record = std::make_unique<tree::ElementRecord>();
      extra.element_record->inherited_styling = c.mirrors ? 1 : 0;
    } else {
      if (!extra.native_component) extra.native_component = std::make_unique<tree::NativeComponentRecord>();
      extra.native_component->mirrors_inherited = c.mirrors;
      for (const char* name : {"tint", "label"}) {
        extra.native_component->values.emplace_back(std::make_shared<const std::string>(name),
                                                     std::make_shared<const qel_util::JsonValue>(name));
      }
    }
    (void)f.step();
    if (extra.native_component) extra.native_component->changed.clear();
    f.core.tree().element_mut(f.key(11)).dirty = 0;

    f.set_class(10, c.parent_classes);
    const std::uint32_t bit = web_view ? tree::dirty::kMediaSource : tree::dirty::kNativeProps;
    EXPECT_EQ((f.node(11).dirty & bit) != 0, c.marked);
    if (c.marked && !web_view) {
      std::vector<std::string> listed;
      for (const auto& name : extra.native_component->changed) listed.push_back(*name);
      EXPECT_EQ(listed, (std::vector<std::string>{"tint", "label"})) << "every value goes again";
    }
  }
}

TEST_F(InheritedContexts, AKeyThatNamesNoElementStopsTheThread) {
  EXPECT_DEATH(core.tree().refresh_inherited_context(0xFFFFFFF0u), "invalid key");
  EXPECT_DEATH(core.tree().receive_inherited_context(0xFFFFFFF0u), "invalid key");
}

}  // namespace
}  // namespace qel_core::frame::inherited_context_tests
