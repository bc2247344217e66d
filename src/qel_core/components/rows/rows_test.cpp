/*
 * Drives element rows through the fixture's `place`, then checks the commands that were sent, the
 * resulting tree in `d` and the rows kept in `rows_under`. The first half rebuilds elements and
 * expects commands for the differences alone. The second half binds text, props, styles and values
 * to signals: the first run is applied while the view is built, and later writes land in
 * `state.view_ops` until they are taken or applied. `take_sent` empties the record of commands, so
 * where it is called decides what a later count covers.
 */
#include "qel_core/components/rows/rows.h"

#include <gtest/gtest.h>

#include "qel_core/components/instances/component_test_support.h"
#include "qel_core/components/flow/bindings.h"
#include "qel_core/components/flow/view_effects.h"
#include "qel_core/components/instances/update_passes.h"
#include "qel_core/style/parse_declaration.h"
#include "qel_core/style/style_equality.h"

namespace qel_core::components::inline rows {
namespace {

using namespace components::testing;
using messages::CreateText;
using messages::InsertChild;
using messages::ReleaseNodeRecord;
using messages::SetEventListening;
using messages::SetText;

// Does nothing when called: the tests look at whether a handler is registered and listened to, not
// at its effect.
struct NoopHandler final : EventHandler {
  void call(const records::EventPayload&) override {}
};

ElementBuilder with_text(ElementBuilder b, const char* t) {
  // A null pointer leaves the text absent, which is not the same as an empty string: absent text
  // means no text node at all.
  if (t) b.text = StrRef::copy_of(t);
  return b;
}

class ElementRowTest : public ComponentFixture {};

TEST_F(ElementRowTest, TextChangesSendOnlyWhatDiffers) {
  struct Case {
    const char* what;
    const char* before;
    const char* after;
    size_t creates, sets, releases;
  };
  const Case cases[] = {
      {"changed", "a", "b", 0, 1, 0},
      {"equal", "a", "a", 0, 0, 0},
      {"removed", "a", nullptr, 0, 0, 1},
      {"added", nullptr, "a", 1, 0, 0},
  };
  for (const Case& tc : cases) {
    // Forgetting the earlier rows makes the next placement build a new "e" with no previous row,
    // so one case cannot pass its text node on to the next.
    rows_under[kHost].clear();
    place(kHost, list(with_text(element("e"), tc.before)));
    const NodeId e = node_keyed(kHost, "e");
    // Drops the commands of the first build, so that the counts below belong to the second
    // placement alone. For "changed" that is one SetText from "a" to "b", with the text node kept.
    take_sent();
    place(kHost, list(with_text(element("e"), tc.after)));
    EXPECT_EQ(sent_of<CreateText>().size(), tc.creates) << tc.what;
    EXPECT_EQ(sent_of<SetText>().size(), tc.sets) << tc.what;
    EXPECT_EQ(sent_of<ReleaseNodeRecord>().size(), tc.releases) << tc.what;
    std::vector<NodeId> kids = children_of(e);
    ASSERT_EQ(kids.size(), tc.after ? 1u : 0u) << tc.what;
    if (tc.after) {
      EXPECT_EQ(*d.text_of(kids[0]), tc.after) << tc.what;
    }
    take_sent();
  }
}

// The element has no text of its own in the result. "title" is a bare-text row at index 0 and c
// moves to index 1, in the rows as well as in the tree.
TEST_F(ElementRowTest, WithChildrenTheTextComesFirst) {
  ElementBuilder parent = with_text(element("p"), "title");
  parent.children.push_back(element("c"));
  place(kHost, list(std::move(parent)));
  const NodeId p = node_keyed(kHost, "p");
  std::vector<NodeId> kids = children_of(p);
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(*d.text_of(kids[0]), "title");
  EXPECT_EQ(rows_under[kHost][0].child_rows[1].key.view(), "c");
  EXPECT_EQ(kids[1], rows_under[kHost][0].child_rows[1].node);
}

TEST_F(ElementRowTest, ListeningFollowsTheHandlerSet) {
  auto with_handler = [](bool on) {
    ElementBuilder b = element("e");
    if (on) b.handlers.push_back({5, EventHandlerRef(new NoopHandler), {}});
    return b;
  };
  place(kHost, list(with_handler(true)));
  const NodeId e = node_keyed(kHost, "e");
  EXPECT_EQ(sent_of<SetEventListening>(), (std::vector<SetEventListening>{{e, 5, 1}}));
  EXPECT_TRUE(d.listeners(e).has(5));
  ASSERT_EQ(instance->handler_table[e].size(), 1u);
  take_sent();
  // A new handler object for the same kind leaves the event set at {5}, so no command goes out.
  // Taking the handler away flips bit 5 and sends a single command with 0, and the node's entry
  // leaves the handler table.
  place(kHost, list(with_handler(true)));
  EXPECT_TRUE(sent_of<SetEventListening>().empty());
  place(kHost, list(with_handler(false)));
  EXPECT_EQ(sent_of<SetEventListening>(), (std::vector<SetEventListening>{{e, 5, 0}}));
  EXPECT_FALSE(d.listeners(e).has(5));
  EXPECT_FALSE(instance->handler_table.contains(e));
}

// The builder has no handlers at all; the prop block alone adds the touch kind to the event set
// and is recorded for the node.
TEST_F(ElementRowTest, APropBlockListensToTouch) {
  ElementBuilder b = element("e");
  b.prop_block = r::make_value<int>(1);
  place(kHost, list(std::move(b)));
  const NodeId e = node_keyed(kHost, "e");
  EXPECT_EQ(sent_of<SetEventListening>(), (std::vector<SetEventListening>{{e, kTouchEventKind, 1}}));
  ASSERT_EQ(instance->node_prop_blocks.size(), 1u);
  EXPECT_EQ(instance->node_prop_blocks[0].first, e);
}

TEST_F(ElementRowTest, AScrollElementsChildrenArePlacedWithTheCullOverrideRaised) {
  // Records, at the moment the flow is started, how high the override stands and whether a patch
  // sink was given. One probe serves both placements, so index 0 of its lists is the scroll
  // element and index 1 the plain view.
  struct Probe final : components::FlowObject {
    explicit Probe(ComponentState& s) : state(s) {}
    r::Done start(ChildSinkRef, RowPatchSinkRef patch) override {
      seen.push_back(state.cull_override);
      got_patch_sink.push_back(static_cast<bool>(patch));
      return {};
    }
    ComponentState& state;
    std::vector<uint32_t> seen;
    std::vector<bool> got_patch_sink;
  };
  qel_util::Rc<Probe> probe(new Probe(state));
  for (uint8_t kind : {messages::element_kind::kScroll, messages::element_kind::kView}) {
    ElementBuilder b = element(kind == messages::element_kind::kScroll ? "s" : "v", kind);
    b.children.push_back(of(FlowPayload{components::Custom{probe}}));
    place(kHost, list(std::move(b)));
  }
  // The override is 1 while the scroll element's children are placed and 0 for the view, and a
  // patch sink is handed over in the first case alone. The check after it shows that the raise was
  // undone.
  EXPECT_EQ(probe->seen, (std::vector<uint32_t>{1, 0}));
  EXPECT_EQ(probe->got_patch_sink, (std::vector<bool>{true, false}));
  EXPECT_EQ(state.cull_override, 0u);
}

// ---------------------------------------------------------------------------
// View effects

struct SignalText final : TextSource {
  explicit SignalText(r::ReactiveHandle h) : signal(h) {}
  // Reads the signal on each run instead of keeping a value. That read is what ties the effect to
  // the signal, and a failed read is passed on as the failure of the source.
  std::expected<StrRef, r::Failure> text() override {
    auto v = r::get<std::string>(signal);
    if (!v) return std::unexpected(v.error());
    return StrRef::copy_of(*v);
  }
  r::ReactiveHandle signal;
};

struct SignalLabel final : PropBinding {
  explicit SignalLabel(r::ReactiveHandle h) : signal(h) {}
  // Writes into the props it is given, so the label arrives with the element's other props and not
  // as a separate text node.
  r::Done apply(ElementProps& props) override {
    auto v = r::get<std::string>(signal);
    if (!v) return std::unexpected(v.error());
    props.first_text = StrRef::copy_of(*v);
    return {};
  }
  r::ReactiveHandle signal;
};

class ViewEffectTest : public ComponentFixture {
 protected:
  r::ReactiveHandle text_signal(std::string v) {
    return r::create_signal(r::make_value<std::string>(std::move(v)), r::Equality::Always, nullptr);
  }
  // Returns void because gtest's ASSERT macros need that. A failed write ends this helper and
  // marks the test as failed, but the test body goes on.
  void write(r::ReactiveHandle h, std::string v) { ASSERT_TRUE(r::write_typed<std::string>(h, std::move(v))); }
};

TEST_F(ViewEffectTest, ABoundTextIsBuiltWithItsValueAndLaterChangesOnlyQueue) {
  r::ReactiveHandle s = text_signal("one");
  ElementBuilder b = text("");
  // `text("")` sets a present, empty text. Clearing it leaves the source as the single origin of
  // the text.
  b.text = StrRef();
  b.text_source = qel_util::Rc<TextSource>(new SignalText(s));
  place(kHost, list(std::move(b)));
  const NodeId t = rows_under[kHost][0].node;
  EXPECT_EQ(*d.text_of(t), "one");
  // Building the view queued nothing.
  EXPECT_TRUE(state.view_ops->empty());
  take_sent();
  write(s, "two");
  write(s, "three");
  write(s, "four");
  EXPECT_TRUE(sent.empty());
  // The three writes give three ops in the order written; they are not merged into the last value.
  // The ops carry the host as their id and the text's node as the row, and the tree still shows
  // "one" because nothing applies them here.
  std::vector<ViewOp> ops = state.view_ops->take();
  ASSERT_EQ(ops.size(), 3u);
  const char* expected[] = {"two", "three", "four"};
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(ops[i].kind(), 0u);
    EXPECT_EQ(ops[i].id, kHost);
    const auto& op = std::get<RowTextOp>(ops[i].payload);
    EXPECT_EQ(op.row, t);
    EXPECT_EQ(op.text.view(), expected[i]);
  }
}

TEST_F(ViewEffectTest, BoundPropsAndStyleAreAppliedFirstAndQueuedAfter) {
  r::ReactiveHandle s = text_signal("first label");
  // Reads the signal only to depend on it: the entries are the same opacity of 0.5 on each run.
  // The write further down still queues a style op, so the queue does not filter out equal styles.
  struct Width final : StyleBinding {
    explicit Width(r::ReactiveHandle h) : signal(h) {}
    std::expected<style::StyleEntries, r::Failure> entries() override {
      auto v = r::get<std::string>(signal);
      if (!v) return std::unexpected(v.error());
      return style::StyleEntries{style::DeclarationEntry{
          style::PropertyId::Opacity, style::DeclaredValue(style::ValueKind::PlainNumber, style::Number{0.5f})}};
    }
    r::ReactiveHandle signal;
  };
  ElementBuilder b = element("e");
  b.prop_bindings.push_back(qel_util::Rc<PropBinding>(new SignalLabel(s)));
  b.style.binding = qel_util::Rc<StyleBinding>(new Width(s));
  place(kHost, list(std::move(b)));
  const NodeId e = node_keyed(kHost, "e");
  // The build sends the label once and the style once, and parks the applied state under the
  // element. Both bindings follow the same signal, so one later write queues two ops, the props
  // (kind 1) before the style (kind 2).
  auto props = sent_of<messages::SetNativeProp>();
  ASSERT_EQ(props.size(), 1u);
  EXPECT_EQ(*std::get<messages::SharedText>(props[0].value.payload), "first label");
  EXPECT_EQ(sent_of<messages::SetStyle>().size(), 1u);
  EXPECT_TRUE(instance->parked_prop_states.contains(e));
  EXPECT_TRUE(state.view_ops->empty());
  take_sent();
  write(s, "second label");
  EXPECT_TRUE(sent.empty());
  std::vector<ViewOp> ops = state.view_ops->take();
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].kind(), 1u);
  EXPECT_EQ(std::get<ElementPropsOp>(ops[0].payload).props->first_text.view(), "second label");
  EXPECT_EQ(ops[1].kind(), 2u);
  EXPECT_EQ(std::get<ElementStyleOp>(ops[1].payload).element, e);
}

// A builder's fixed declarations stay under a computed style: the element
// is made with both, and each later run queues both, the computed ones
// last (so they win where they name the same property).
TEST_F(ViewEffectTest, AComputedStyleComesAfterTheBuildersFixedDeclarations) {
  r::ReactiveHandle s = text_signal("auto");
  struct Events final : StyleBinding {
    explicit Events(r::ReactiveHandle h) : signal(h) {}
    std::expected<style::StyleEntries, r::Failure> entries() override {
      auto v = r::get<std::string>(signal);
      if (!v) return std::unexpected(v.error());
      return style::StyleEntries{style::DeclarationEntry{
          style::PropertyId::Opacity,
          style::DeclaredValue(style::ValueKind::PlainNumber, style::Number{*v == "auto" ? 1.0f : 0.5f})}};
    }
    r::ReactiveHandle signal;
  };
  const auto number = [](style::PropertyId property, float v) {
    return style::StyleValue{
        style::DeclarationEntry{property, style::DeclaredValue(style::ValueKind::PlainNumber, style::Number{v})}};
  };
  const auto ids = [](const style::StyleEntries& entries) {
    std::vector<style::PropertyId> out;
    // `std::get` throws if an entry is something other than a declaration, so an unexpected kind
    // of entry fails the test instead of being skipped.
    for (const style::StyleValue& v : entries) out.push_back(std::get<style::DeclarationEntry>(v).property);
    return out;
  };
  ElementBuilder b = element("e");
  b.style.entries = {number(style::PropertyId::FlexGrow, 1.0f), number(style::PropertyId::Opacity, 0.25f)};
  b.style.binding = qel_util::Rc<StyleBinding>(new Events(s));
  place(kHost, list(std::move(b)));
  // Opacity appears twice because the lists are joined, not merged: the fixed 0.25 stays at index
  // 1 and the computed value follows it. After "none" is written the last entry is 0.5.
  const std::vector<style::PropertyId> expected{style::PropertyId::FlexGrow, style::PropertyId::Opacity,
                                                style::PropertyId::Opacity};
  auto styles = sent_of<messages::SetStyle>();
  ASSERT_EQ(styles.size(), 1u);
  EXPECT_EQ(ids(styles[0].declarations.entries()), expected);
  take_sent();
  write(s, "none");
  std::vector<ViewOp> ops = state.view_ops->take();
  ASSERT_EQ(ops.size(), 1u);
  const style::StyleEntries& queued = std::get<ElementStyleOp>(ops[0].payload).entries;
  EXPECT_EQ(ids(queued), expected);
  EXPECT_TRUE(style::values_equal(queued.back(), number(style::PropertyId::Opacity, 0.5f)));
}

// An element with its own declarations and a style binding (an overlay
// placed absolutely, sized by a computed source): both reach the element,
// at the start and at every later run, the bound ones after its own.
TEST_F(ViewEffectTest, ABoundStyleKeepsTheBuildersOwnDeclarations) {
  r::ReactiveHandle s = text_signal("124");
  // Parses the signal's text as a length, so "124" gives a height of 124 and "280" one of 280. The
  // text has to be a number, since `std::stof` throws otherwise.
  struct Height final : StyleBinding {
    explicit Height(r::ReactiveHandle h) : signal(h) {}
    std::expected<style::StyleEntries, r::Failure> entries() override {
      auto v = r::get<std::string>(signal);
      if (!v) return std::unexpected(v.error());
      return style::StyleEntries{style::DeclarationEntry{
          style::PropertyId::Height, style::DeclaredValue(style::ValueKind::LengthPercentageAuto,
                                                          style::LengthPercentageAuto::length(std::stof(*v)))}};
    }
    r::ReactiveHandle signal;
  };
  auto properties = [](const style::StyleEntries& entries) {
    std::vector<style::PropertyId> out;
    for (const style::StyleValue& v : entries) {
      if (const auto* d = std::get_if<style::DeclarationEntry>(&v)) out.push_back(d->property);
    }
    return out;
  };
  // The order is the point: the element's own Left and Bottom come first, then the bound Height.
  // The queued op must hold all three, since one with Height alone would lose the position of the
  // panel.
  const std::vector<style::PropertyId> expected{style::PropertyId::Left, style::PropertyId::Bottom,
                                                style::PropertyId::Height};
  ElementBuilder b = element("panel");
  for (style::PropertyId side : {style::PropertyId::Left, style::PropertyId::Bottom}) {
    b.style.entries.push_back(style::DeclarationEntry{
        side, style::DeclaredValue(style::ValueKind::LengthPercentageAuto, style::LengthPercentageAuto::length(0.0f))});
  }
  b.style.binding = qel_util::Rc<StyleBinding>(new Height(s));
  place(kHost, list(std::move(b)));
  const NodeId e = node_keyed(kHost, "panel");
  auto styles = sent_of<messages::SetStyle>();
  ASSERT_EQ(styles.size(), 1u);
  EXPECT_EQ(properties(styles[0].declarations.entries()), expected);
  take_sent();
  write(s, "280");
  std::vector<ViewOp> ops = state.view_ops->take();
  ASSERT_EQ(ops.size(), 1u);
  const auto& op = std::get<ElementStyleOp>(ops[0].payload);
  EXPECT_EQ(op.element, e);
  EXPECT_EQ(properties(op.entries), expected);
}

// Unlike a fixed text, which becomes a bare-text row, a computed text with children becomes a
// whole text element, with its string in a text node below it.
TEST_F(ViewEffectTest, AComputedTextWithChildrenBecomesAFirstTextElement) {
  r::ReactiveHandle s = text_signal("heading");
  ElementBuilder parent = element("p");
  parent.text_source = qel_util::Rc<TextSource>(new SignalText(s));
  parent.children.push_back(element("c"));
  place(kHost, list(std::move(parent)));
  const ViewRow& row = rows_under[kHost][0];
  ASSERT_EQ(row.child_rows.size(), 2u);
  const ViewRow& label = row.child_rows[0];
  EXPECT_EQ(label.kind, RowKind::Element);
  EXPECT_EQ(label.element_kind, messages::element_kind::kText);
  EXPECT_EQ(d.node_kind(*d.key_of(label.node)), tree::NodeKind::Text);
  EXPECT_EQ(children_of(row.node), (std::vector<NodeId>{label.node, row.child_rows[1].node}));
  ASSERT_TRUE(label.state && label.state->text);
  EXPECT_EQ(*d.text_of(label.state->text->node), "heading");
  write(s, "again");
  std::vector<ViewOp> ops = state.view_ops->take();
  ASSERT_EQ(ops.size(), 1u);
  // The op names the text element's row, not the text node inside it, whose id is in
  // `label.state->text->node`.
  EXPECT_EQ(std::get<RowTextOp>(ops[0].payload).row, label.node);
}

// With a signal, `columns` becomes the length of its text, so each written string shows up as a
// different number; without one it is fixed at 7. `runs` counts the calls, which shows whether a
// modifier was run again.
struct CountModifier final : ValueModifier {
  explicit CountModifier(std::optional<r::ReactiveHandle> h) : signal(h) {}
  r::Done apply(PlainValueRecord& value) override {
    ++runs;
    if (signal) {
      auto v = r::get<std::string>(*signal);
      if (!v) return std::unexpected(v.error());
      value.columns = static_cast<uint32_t>(v->size());
    } else {
      value.columns = 7;
    }
    return {};
  }
  std::optional<r::ReactiveHandle> signal;
  int runs = 0;
};

TEST_F(ViewEffectTest, AValueViewParksItsFirstValueAndQueuesLaterOnes) {
  qel_util::Rc<CountModifier> still(new CountModifier(std::nullopt));
  PlainValueRecord value;
  // The value passed in is changed in place, and the same result is parked under the id 41.
  make_value_view(state, 41, value, {still});
  EXPECT_EQ(value.columns, 7u);
  EXPECT_EQ(still->runs, 1);
  EXPECT_EQ(state.parked_values.at(41).columns, 7u);

  r::ReactiveHandle s = text_signal("ab");
  qel_util::Rc<CountModifier> follows(new CountModifier(s));
  PlainValueRecord other;
  make_value_view(state, 43, other, {follows});
  EXPECT_EQ(other.columns, 2u);
  write(s, "abc");
  write(s, "abcd");
  // "abc" and "abcd" give 3 and 4, one op per write, both under id 43. The modifier without a
  // signal still stands at one run, so writes to another view's signal do not run it again.
  std::vector<ViewOp> ops = state.view_ops->take();
  ASSERT_EQ(ops.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(ops[i].kind(), 5u);
    EXPECT_EQ(ops[i].id, 43u);
  }
  EXPECT_EQ(std::get<PlainValueOp>(ops[0].payload).value.columns, 3u);
  EXPECT_EQ(std::get<PlainValueOp>(ops[1].payload).value.columns, 4u);
  EXPECT_EQ(still->runs, 1);
}

// The element style a builder gives: its fixed rules and the rules a source
// computes reach the element through its class prop. A light/dark colour
// takes the colour of the scheme in force, and a scheme change restyles
// the element with nothing rebuilt; a source run that gives an equal style
// sends nothing, one that gives another pair restyles the element and
// keeps the fixed rules.
TEST_F(ViewEffectTest, AnElementStyleFollowsItsSourceAndTheSchemeInForce) {
  namespace el = qel_core::element;
  // The colours are packed as red, green, blue, alpha from the highest byte down, the form in
  // which the computed background is compared below.
  constexpr uint32_t kRed = 0xFF0000FF, kBlue = 0x0000FFFF, kGreen = 0x00FF00FF, kWhite = 0xFFFFFFFF;
  const r::ReactiveHandle theme = text_signal("first");
  ElementBuilder b = element("e");
  el::ElementStyle fixed;
  el::push_rule(fixed, el::typed_declaration(style::PropertyId::Opacity,
                                              style::parse_declaration(style::PropertyId::Opacity,
                                                                       style::StyleInput::num(0.5f))));
  b = set_element_style(std::move(b), std::move(fixed));
  b = bind_element_style(std::move(b), element_style_source([theme]() -> std::expected<el::ElementStyle, r::Failure> {
        auto which = r::get<std::string>(theme);
        if (!which) return std::unexpected(which.error());
        const bool first = *which == "first";
        el::ElementStyle computed;
        // The first colour of the pair is for the light scheme, the second for the dark one:
        // "first" gives red and blue, any other text green and white.
        el::push_rule(computed, el::light_dark_color(style::PropertyId::BackgroundColor,
                                                     {el::rgba_to_hsla(first ? kRed : kGreen),
                                                      el::rgba_to_hsla(first ? kBlue : kWhite)}));
        return computed;
      }));
  place(kHost, list(std::move(b)));
  const uint32_t key = *d.key_of(node_keyed(kHost, "e"));
  auto computed = [&]() -> const style::ComputedStyle& { return *d.tree().element(key).computed_style; };
  // Counts the class props sent since the last `take_sent`, leaving out other native props that
  // may have been sent along with them.
  auto class_props_sent = [&] {
    size_t n = 0;
    for (const messages::SetNativeProp& p : sent_of<messages::SetNativeProp>()) {
      if (p.value.kind == messages::to_byte(messages::PropKind::Class)) ++n;
    }
    return n;
  };
  EXPECT_EQ(class_props_sent(), 1u) << "made with its style";
  EXPECT_EQ(computed().background_color, kRed);
  EXPECT_FLOAT_EQ(computed().opacity, 0.5f);

  // Works on a copy of the environment, which takes effect when it is set again. No signal is
  // written and no view op applied in between, so the change from red to blue comes from the
  // scheme alone.
  style::utility::Environment env = d.tree().class_context().environment;
  env.dark = 1;
  d.tree_mut().classes().set_environment(env);
  EXPECT_EQ(computed().background_color, kBlue) << "the dark colour, without a new style";
  EXPECT_FLOAT_EQ(computed().opacity, 0.5f);

  take_sent();
  // The write queues, and `apply_view_ops` carries the queue out. The source builds a new style
  // object with the same rules, and the count of 0 shows that styles are compared by content.
  write(theme, "first");
  (void)apply_view_ops(state);
  EXPECT_EQ(class_props_sent(), 0u) << "an equal style elsewhere in memory";

  // With the dark scheme still in force, "second" gives white. The count of 1 covers everything
  // since the last `take_sent`, the equal run included. Going back to the light scheme then picks
  // green from the same pair.
  write(theme, "second");
  (void)apply_view_ops(state);
  EXPECT_EQ(class_props_sent(), 1u);
  EXPECT_EQ(computed().background_color, kWhite);
  EXPECT_FLOAT_EQ(computed().opacity, 0.5f) << "the fixed rules stay under the computed ones";
  env.dark = 0;
  d.tree_mut().classes().set_environment(env);
  EXPECT_EQ(computed().background_color, kGreen);
}

}  // namespace
}  // namespace qel_core::components::rows
