#include "qel_base/link/link.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_base/button/pressable.h"
#include "qel_base/testing/control_fixture.h"
#include "qel_core/style/property.h"
#include "qel_core/style/style_value.h"

namespace qel_base::link {
namespace {

namespace c = qel_core::components;
namespace m = qel_core::messages;
namespace st = qel_core::style;
using qel_core::records::EventKind;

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
    EXPECT_TRUE(root.style.binding);
    if (!root.style.binding) return false;
    auto entries = root.style.binding->entries();
    EXPECT_TRUE(entries);
    if (!entries) return false;
    for (const st::StyleValue& value : *entries) {
      const auto* declared = std::get_if<st::DeclarationEntry>(&value);
      if (declared && declared->property == st::PropertyId::Cursor) return true;
    }
    return false;
  }
  // The open requests queued on the executor, as their URLs.
  std::vector<std::string> take_opens() {
    std::vector<std::string> out;
    for (qel_core::executor::TaskRecord& record : executor_->take_all()) {
      if (auto* open = std::get_if<qel_core::executor::OpenUrlTask>(&record.payload)) {
        EXPECT_EQ(record.kind, qel_core::executor::TaskRecord::Kind::OpenUrl);
        out.push_back(open->url);
      }
    }
    return out;
  }
};

TEST_F(LinkTest, WithNoPropsIsALinkThatOnlyPresses) {
  registry::TableComponent& link = make();
  std::optional<c::ElementBuilder> root = link.view();
  ASSERT_TRUE(root);
  EXPECT_EQ(role_of(*root), kRoleLink);
  EXPECT_EQ(state_of(*root), m::AccessibilityState{});
  EXPECT_EQ(target_of(*root), std::nullopt);
  EXPECT_TRUE(pointer(*root));
  ASSERT_EQ(root->children.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<c::ChildrenOutletPayload>(root->children[0].payload));
  fire(*root, EventKind::Press);
  EXPECT_EQ(take_events(), (std::vector<std::string>{"press null"}));
  EXPECT_TRUE(take_opens().empty());
}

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

}  // namespace
}  // namespace qel_base::link
