/*
 * Tests the link's view, its hover preview and the pure preview_content function against the
 * element tree that view() returns. The usual course is to make a link, build its root once, set
 * props, fire events at an element and compare what the fixture has collected. Because props are
 * read again through the same root after a change, the tests cover the bindings and not just the
 * first build. A press leaves two traces to check: events for the application and open requests on
 * the executor.
 */
#include "qel_base/link/link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_base/ambient/tokens.h"
#include "qel_base/button/pressable.h"
#include "qel_base/link/preview.h"
#include "qel_base/popup/element.h"
#include "qel_base/testing/control_fixture.h"
#include "qel_core/style/property.h"
#include "qel_core/style/style_value.h"

namespace qel_base::link {
namespace {

namespace c = qel_core::components;
namespace m = qel_core::messages;
namespace st = qel_core::style;
using qel_core::records::EventKind;

// Adds to the shared control fixture the readings a link needs. The static helpers work from the
// element alone and evaluate it afresh per call, so a test may use them again on the same root
// after setting a prop.
class LinkTest : public testing::ControlFixture {
 protected:
  registry::TableComponent& make() { return ControlFixture::make(kTypeName); }
  // The link-target entry: the address, or none.
  static std::optional<std::string> target_of(const c::ElementBuilder& root) {
    const c::ElementProps props = applied(root);
    const m::PropValue* v = entry(props, m::PropKind::AccessibilityGroup, kLinkTargetSubKind);
    EXPECT_NE(v, nullptr);
    if (v == nullptr) return std::nullopt;
    const m::SharedText& text = std::get<m::SharedText>(v->payload);
    return text ? std::optional<std::string>(*text) : std::nullopt;
  }
  // Whether the root's style declares a pointer cursor now.
  static bool pointer(const c::ElementBuilder& root) {
    // A root without a binding, or with a failing style read, counts as a test failure and not
    // just as a missing cursor. The returns after the checks keep the dereferences valid.
    EXPECT_TRUE(root.style.binding);
    if (!root.style.binding) return false;
    auto entries = root.style.binding->entries();
    EXPECT_TRUE(entries);
    if (!entries) return false;
    for (const st::StyleValue& value : *entries) {
      const auto* declared = std::get_if<st::DeclarationEntry>(&value);
      // The declaration's presence decides; its value is not compared.
      if (declared && declared->property == st::PropertyId::Cursor) return true;
    }
    return false;
  }
  // The open requests queued on the executor, as their URLs.
  std::vector<std::string> take_opens() {
    std::vector<std::string> out;
    // Takes tasks of other kinds off the queue too and drops them. The table test relies on the
    // queue being empty afterwards, since it expects just its own address per case.
    for (qel_core::executor::TaskRecord& record : executor_->take_all()) {
      if (auto* open = std::get_if<qel_core::executor::OpenUrlTask>(&record.payload)) {
        EXPECT_EQ(record.kind, qel_core::executor::TaskRecord::Kind::OpenUrl);
        out.push_back(open->url);
      }
    }
    return out;
  }
  // An overlay option of the preview: a fixed entry, else a bound one.
  double fixed_option(const c::ElementBuilder& overlay, uint8_t sub_kind) {
    // Payloads come in two number forms: the placement is an int64_t, while the delay, offset and
    // margin are doubles. Both are returned as double so that one helper serves them.
    for (const c::PropEntry& e : overlay.props.entries)
      if (e.value.kind == m::to_byte(m::PropKind::PopoverGroup) && e.value.sub_kind == sub_kind) {
        if (const auto* n = std::get_if<double>(&e.value.payload)) return *n;
        if (const auto* i = std::get_if<int64_t>(&e.value.payload)) return static_cast<double>(*i);
      }
    ADD_FAILURE() << "no option " << int(sub_kind);
    return -1;
  }
  // Reads option 11, which the preview binds to hover state and content together, so the answer
  // can change with a prop as well as with a hover event.
  static bool shown(const c::ElementBuilder& overlay) {
    const c::ElementProps props = applied(overlay);
    const m::PropValue* v = entry(props, m::PropKind::PopoverGroup, 11);
    EXPECT_NE(v, nullptr);
    return v != nullptr && std::get<bool>(v->payload);
  }
  // The computed style of an element declares display none.
  static bool hidden(const c::ElementBuilder& element) {
    // No computed style means nothing here can hide the element, so this is a plain false and not
    // a test failure.
    if (!element.style.binding) return false;
    auto entries = element.style.binding->entries();
    EXPECT_TRUE(entries);
    if (!entries) return false;
    for (const st::StyleValue& value : *entries) {
      const auto* declared = std::get_if<st::DeclarationEntry>(&value);
      // The card's lines declare display solely to set it to none, so finding the property is
      // enough.
      if (declared && declared->property == st::PropertyId::Display) return true;
    }
    return false;
  }
  // Sends the overlay the requests the core would send, so no test waits out the show delay.
  static void hover(const c::ElementBuilder& overlay, bool in) { fire(overlay, in ? EventKind::Show : EventKind::Dismiss); }
};

// With no address there is nothing to open: the press gives a lone "press" with a null payload,
// and the target entry exists but is empty.
TEST_F(LinkTest, WithNoPropsIsALinkThatOnlyPresses) {
  registry::TableComponent& link = make();
  std::optional<c::ElementBuilder> root = link.view();
  ASSERT_TRUE(root);
  EXPECT_EQ(role_of(*root), kRoleLink);
  EXPECT_EQ(state_of(*root), m::AccessibilityState{});
  EXPECT_EQ(target_of(*root), std::nullopt);
  EXPECT_TRUE(pointer(*root));
  // The preview overlay, then the children.
  ASSERT_EQ(root->children.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<c::ChildrenOutletPayload>(root->children[1].payload));
  fire(*root, EventKind::Press);
  EXPECT_EQ(take_events(), (std::vector<std::string>{"press null"}));
  EXPECT_TRUE(take_opens().empty());
}

// A request is queued when the address passes the check and the mode is "system". The third row
// fails on the mode alone, the last four on the address: a relative path, two schemes that are
// refused and a host with a space in it.
TEST_F(LinkTest, PressOpensOnlyCheckedSystemAddresses) {
  struct Case {
    std::string_view href;
    std::string_view open_with;
    bool opens;
  } cases[] = {
      {"https://example.com", "\"system\"", true},
      {"mailto:someone@example.com", "\"system\"", true},
      {"https://example.com", "\"app\"", false},
      {"docs/readme.html", "\"system\"", false},
      {"file:///etc/passwd", "\"system\"", false},
      {"javascript:alert(1)", "\"system\"", false},
      {"https://exa mple.com", "\"system\"", false},
  };
  for (const Case& c : cases) {
    registry::TableComponent& link = make();
    set(link, "href", "\"" + std::string(c.href) + "\"");
    set(link, "openWith", c.open_with);
    std::optional<c::ElementBuilder> root = link.view();
    ASSERT_TRUE(root);
    // The target carries the address as given, even where a press would not open it.
    EXPECT_EQ(target_of(*root), std::string(c.href));
    fire(*root, EventKind::Press);
    // "open" then "press" whatever happens to the request.
    EXPECT_EQ(take_events(), (std::vector<std::string>{"open {\"href\":\"" + std::string(c.href) + "\"}",
                                                       "press null"}))
        << c.href;
    EXPECT_EQ(take_opens(), c.opens ? std::vector<std::string>{std::string(c.href)} : std::vector<std::string>{})
        << c.href << " " << c.open_with;
  }
}

TEST_F(LinkTest, DisabledAndCurrentStates) {
  registry::TableComponent& link = make();
  set(link, "href", "\"https://example.com\"");
  std::optional<c::ElementBuilder> root = link.view();
  ASSERT_TRUE(root);
  set(link, "current", "true");
  EXPECT_EQ(state_of(*root), (m::AccessibilityState{.current = kCurrentPage}));
  set(link, "current", "false");
  set(link, "disabled", "true");
  EXPECT_EQ(state_of(*root), (m::AccessibilityState{.disabled = 1}));
  // The href prop is still set here; enabling the link below brings the target back without
  // setting it again.
  EXPECT_EQ(target_of(*root), std::nullopt) << "a disabled link has no target";
  EXPECT_FALSE(pointer(*root));
  const c::ElementProps props = applied(*root);
  const m::PropValue* flag = entry(props, m::PropKind::WebViewVideoGroup, pressable::kDisabledSubKind);
  ASSERT_NE(flag, nullptr);
  EXPECT_TRUE(std::get<bool>(flag->payload));
  set(link, "disabled", "false");
  EXPECT_EQ(target_of(*root), "https://example.com");
  EXPECT_TRUE(pointer(*root));
}

// A refused value comes back as an error with the expected form in its text. `children` and
// `onOpen` are refused as names, although the link has content and raises "open": neither is set
// as a prop.
TEST_F(LinkTest, RefusesBadValuesAndUnknownNames) {
  registry::TableComponent& link = make();
  struct Case {
    std::string_view prop;
    std::string_view json;
    std::string_view error;
  } cases[] = {
      {"openWith", "\"browser\"", "expected one of \"system\" | \"app\", got "},
      {"openWith", "1", "expected one of \"system\" | \"app\", got "},
      {"href", "3", "a string"},
      {"current", "\"yes\"", "a boolean"},
      {"children", "1", "unknown prop `children`"},
      {"onOpen", "1", "unknown prop `onOpen`"},
  };
  for (const Case& c : cases) {
    const qel_util::JsonValue value = *qel_util::json::parse(c.json);
    auto done = link.set_named_prop(c.prop, &value);
    ASSERT_FALSE(done) << c.prop << " " << c.json;
    EXPECT_NE(done.error().find(c.error), std::string::npos) << done.error();
  }
  EXPECT_EQ(event_name(0), "open");
  EXPECT_EQ(event_name(1), "press");
}


// Calls the function directly, without a fixture or signals. The expected values list the three
// flags (shows, title, address) before the three texts; an empty pair of braces means nothing is
// shown.
TEST(LinkPreview, ContentFollowsTitleAddressAndDisabled) {
  using S = std::optional<std::string>;
  struct Case {
    const char* name;
    S href, title;
    bool disabled;
    PreviewContent want;
  } cases[] = {
      {"nothing to show", std::nullopt, std::nullopt, false, {}},
      {"blank title, no address", std::nullopt, "   ", false, {}},
      {"blank both", " \t", "  ", false, {}},
      {"title only", std::nullopt, "Docs", false, {true, true, false, "Docs", "", ""}},
      {"address only", "https://example.com/a/b", std::nullopt, false,
       {true, false, true, "", "https://example.com", "/a/b"}},
      {"blank title hidden", "https://example.com/a", "  ", false, {true, false, true, "", "https://example.com", "/a"}},
      {"both", "https://example.com/", "Example", false, {true, true, true, "Example", "https://example.com", "/"}},
      {"relative path: empty parts", "docs/readme.html", "Readme", false, {true, true, true, "Readme", "", ""}},
      {"bad host: empty parts", "https://exa mple.com/x", "T", false, {true, true, true, "T", "", ""}},
      {"mailto", "mailto:a@b.c", std::nullopt, false, {true, false, true, "", "mailto:", "a@b.c"}},
      {"disabled", "https://example.com/", "Example", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(preview_content(c.href, c.title, c.disabled), c.want);
  }
}

TEST_F(LinkTest, PreviewOpensOnHoverOnlyWithSomethingToShow) {
  registry::TableComponent& link = make();
  std::optional<c::ElementBuilder> root = link.view();
  ASSERT_TRUE(root);
  const c::ElementBuilder& overlay = root->children[0];
  // The delay of 500,000,000 ns reaches the option as seconds.
  EXPECT_DOUBLE_EQ(fixed_option(overlay, 10), 0.5);
  EXPECT_EQ(fixed_option(overlay, popup::kOptionPlacement), 1) << "below the link";
  EXPECT_EQ(fixed_option(overlay, popup::kOptionOffset), 4);
  EXPECT_EQ(fixed_option(overlay, popup::kOptionMargin), 4);

  // No props: a show request is refused.
  hover(overlay, true);
  EXPECT_FALSE(shown(overlay));
  hover(overlay, false);

  set(link, "href", "\"https://example.com/docs\"");
  hover(overlay, true);
  EXPECT_TRUE(shown(overlay));
  hover(overlay, false);
  EXPECT_FALSE(shown(overlay));

  // Disabling an open preview hides it; a show while disabled is refused
  // and enabling again does not bring back a refused show.
  hover(overlay, true);
  set(link, "disabled", "true");
  EXPECT_FALSE(shown(overlay));
  // The dismiss clears the hover flag, the next show finds a disabled link and leaves the flag
  // false, so enabling makes the content showable again but the overlay stays closed.
  hover(overlay, false);
  hover(overlay, true);
  set(link, "disabled", "false");
  EXPECT_FALSE(shown(overlay));
}

TEST_F(LinkTest, PreviewCardShowsTitleAndAddressParts) {
  registry::TableComponent& link = make();
  set(link, "href", "\"https://example.com/guide/start\"");
  set(link, "title", "\"Getting started\"");
  std::optional<c::ElementBuilder> root = link.view();
  ASSERT_TRUE(root);
  ASSERT_EQ(root->children[0].children.size(), 1u);
  // The card's order is fixed: title line, then address row, and in the row the head before the
  // tail.
  const c::ElementBuilder& card = root->children[0].children[0];
  ASSERT_EQ(card.children.size(), 2u);
  const c::ElementBuilder& title = card.children[0];
  const c::ElementBuilder& address = card.children[1];
  ASSERT_EQ(address.children.size(), 2u);
  EXPECT_EQ(text_of(title), "Getting started");
  EXPECT_FALSE(hidden(title));
  EXPECT_FALSE(hidden(address));
  EXPECT_EQ(text_of(address.children[0]), "https://example.com");
  EXPECT_EQ(text_of(address.children[1]), "/guide/start");

  // A blank title hides its line; the address stays.
  set(link, "title", "\"   \"");
  // Hidden and emptied go together: the content drops a blank title's text instead of keeping the
  // spaces.
  EXPECT_TRUE(hidden(title));
  EXPECT_EQ(text_of(title), "");
  EXPECT_FALSE(hidden(address));

  // An address that does not parse keeps the title with empty parts.
  set(link, "title", "\"Local\"");
  set(link, "href", "\"notes/today.txt\"");
  EXPECT_EQ(text_of(title), "Local");
  EXPECT_FALSE(hidden(title));
  // No scheme means no head, and then the tail is left empty too, while the row stays laid out.
  EXPECT_EQ(text_of(address.children[0]), "");
  EXPECT_EQ(text_of(address.children[1]), "");

  set(link, "disabled", "true");
  EXPECT_TRUE(hidden(title));
  EXPECT_TRUE(hidden(address));
  EXPECT_EQ(text_of(title), "");
}

TEST_F(LinkTest, TerminalIdiomHasNoPreview) {
  // Chosen before view() runs, because the overlay is left out while the tree is built, not hidden
  // later.
  use_idiom(qel_core::ambient::Idiom::Terminal);
  registry::TableComponent& link = make();
  set(link, "href", "\"https://example.com\"");
  set(link, "title", "\"Example\"");
  std::optional<c::ElementBuilder> root = link.view();
  ASSERT_TRUE(root);
  // The children outlet moves from index 1 to 0, as there is no overlay before it.
  ASSERT_EQ(root->children.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<c::ChildrenOutletPayload>(root->children[0].payload));
  EXPECT_EQ(role_of(*root), kRoleLink);
  fire(*root, EventKind::Press);
  EXPECT_EQ(take_events(), (std::vector<std::string>{"open {\"href\":\"https://example.com\"}", "press null"}));
}

// The card's colours are the theme's light/dark pairs, handed over as the
// element's style for the scheme in force to choose from: the box's border
// and background, the title's and the address parts' text. A theme change
// gives the card the new theme's pairs.
TEST_F(LinkTest, PreviewCardColoursAreTheThemesLightDarkPairs) {
  namespace el = qel_core::element;
  registry::TableComponent& link = make();
  set(link, "href", "\"https://example.com/guide\"");
  set(link, "title", "\"Guide\"");
  std::optional<c::ElementBuilder> root = link.view();
  ASSERT_TRUE(root);
  const c::ElementBuilder& card = root->children[0].children[0];
  const c::ElementBuilder& title = card.children[0];
  const c::ElementBuilder& head = card.children[1].children[0];
  const c::ElementBuilder& tail = card.children[1].children[1];
  // The light/dark colour rules of an element's style, by property.
  auto colours = [](const c::ElementBuilder& element) {
    std::vector<std::pair<st::PropertyId, el::HslaPair>> out;
    const c::ElementProps props = applied(element);
    EXPECT_TRUE(props.extras && props.extras->element_style);
    // Expectations do not stop the lambda, so missing rules return an empty list, which the size
    // check in expect_colours then reports.
    if (!props.extras || !props.extras->element_style || !props.extras->element_style->rules) return out;
    for (const el::StyleRule& rule : *props.extras->element_style->rules) {
      EXPECT_TRUE(rule.selector.always());
      if (rule.declaration.tag == el::DeclarationTag::LightDarkColor) {
        out.emplace_back(rule.declaration.property, rule.declaration.colors);
      }
    }
    return out;
  };
  // Looks the token up in the theme now in force, so the expected colours are not written into the
  // test.
  auto pair_of = [](std::string_view token) {
    auto tokens = ambient::current_tokens();
    EXPECT_TRUE(tokens);
    return el::hsla_pair((*tokens)->color(token).value());
  };
  auto expect_colours = [&](const c::ElementBuilder& element,
                            std::vector<std::pair<st::PropertyId, std::string_view>> want, const char* what) {
    const auto got = colours(element);
    // Returns from this lambda alone on a mismatch, before the loop can index past the shorter
    // list.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(got[i].first, want[i].first) << what << " " << i;
      EXPECT_TRUE(el::colour_pair_equal(got[i].second, pair_of(want[i].second))) << what << " " << want[i].second;
    }
  };
  expect_colours(card, {{st::PropertyId::BorderColor, "border"}, {st::PropertyId::BackgroundColor, "popover"}}, "box");
  expect_colours(title, {{st::PropertyId::Color, "popover-foreground"}}, "title");
  expect_colours(head, {{st::PropertyId::Color, "muted-foreground"}}, "address head");
  expect_colours(tail, {{st::PropertyId::Color, "muted-foreground"}}, "address tail");
  // Without this the pair checks would prove little: with equal halves, a card that used the light
  // colour twice would pass as well.
  EXPECT_FALSE(el::colour_pair_equal(pair_of("popover"), {pair_of("popover").light, pair_of("popover").light}))
      << "the default theme's popover differs between the schemes";

  // Another theme: its popover pair, both colours kept as given.
  auto theme = std::make_shared<qel_core::tokens::Tokens>();
  // Light and dark differ in hue and lightness, so a swapped or merged pair would not compare
  // equal.
  theme->colors["popover"] = {qel_core::tokens::Hsla{0.25f, 0.5f, 0.5f, 1.0f}, qel_core::tokens::Hsla{0.75f, 0.5f, 0.25f, 1.0f}};
  ASSERT_TRUE(qel_core::ambient::set_tokens(rt_, std::move(theme)));
  const auto now = colours(card);
  ASSERT_EQ(now.size(), 2u);
  // Index 1 is the background, after the border; the same card element is read again, not a
  // rebuilt one.
  EXPECT_TRUE(el::colour_pair_equal(now[1].second, el::HslaPair{{0.25f, 0.5f, 0.5f, 1.0f}, {0.75f, 0.5f, 0.25f, 1.0f}}));
}

}  // namespace
}  // namespace qel_base::link
