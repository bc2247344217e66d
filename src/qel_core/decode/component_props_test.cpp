/*
 * Runs the component prop decoders and the window option readers on values parsed from JSON text.
 * Each input owns its host, and most tables turn a result into one string, so a decoded value and
 * a refusal can be compared in the same column. The expected error texts are written out in full,
 * which makes the wording part of what is checked. Functions and node references are covered by
 * their refusals, along with the undefined callback.
 */
#include "qel_core/decode/component_props.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <string_view>

#include "qel_core/decode/window_options.h"
#include "qel_core/element/json_host.h"
#include "qel_util/json.h"

namespace qel_core::decode {
namespace {

using element::JsonHost;

// `host` must stay declared before `input`: members are initialised in declaration order, and
// building `input` pushes the parsed node into the host. The text has to be valid JSON, as the
// parse result is dereferenced at once.
struct PropsInput {
  JsonHost host;
  Input input;
  explicit PropsInput(std::string_view json) : input{host, element::push_node(host, *qel_util::json::parse(json))} {}
};

// Puts "error: " before a failure, so that it cannot be mistaken for the text of a decoded value.
template <class T, class Show>
std::string props_text(const DecodeResult<T>& r, Show show) {
  return r ? show(*r) : "error: " + r.error();
}

// Prints the enumerator's number, so the tables also pin the numeric codes: "left" is the third
// side and must give 2.
std::string code_text(auto v) { return fmt::format("{}", static_cast<int>(v)); }

TEST(ComponentPropDecoders, ChoicesAreExactAndNameEverySpelling) {
  struct Case {
    std::string_view json;
    std::string side, align, orient;
  };
  // These lists repeat the spellings by hand instead of building them from the decoder's tables,
  // so a changed or reordered name shows up here.
  const std::string sides = R"(one of "top" | "bottom" | "left" | "right")";
  const std::string aligns = R"(one of "start" | "center" | "end")";
  const std::string orients = R"(one of "vertical" | "horizontal")";
  auto err = [](const std::string& what, std::string_view got) { return fmt::format("error: expected {}, got {}", what, got); };
  // Each spelling is tried on all three decoders. A name valid for one must be refused by the
  // others, and a different case or a leading space is refused too, with the value quoted as it
  // was given.
  const Case cases[] = {
      {R"("left")", "2", err(aligns, R"("left")"), err(orients, R"("left")")},
      {R"("end")", err(sides, R"("end")"), "2", err(orients, R"("end")")},
      {R"("Top")", err(sides, R"("Top")"), err(aligns, R"("Top")"), err(orients, R"("Top")")},
      {R"("horizontal")", err(sides, R"("horizontal")"), err(aligns, R"("horizontal")"), "1"},
      {R"(" vertical")", err(sides, R"(" vertical")"), err(aligns, R"(" vertical")"), err(orients, R"(" vertical")")},
      {R"("Vertical")", err(sides, R"("Vertical")"), err(aligns, R"("Vertical")"), err(orients, R"("Vertical")")},
      {"1", err(sides, "1"), err(aligns, "1"), err(orients, "1")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    PropsInput f(c.json);
    // The three decoders read the same input in turn, which works because they leave the value
    // itself unreleased.
    EXPECT_EQ(props_text(placement_side(f.input), code_text<PlacementSide>), c.side);
    EXPECT_EQ(props_text(alignment(f.input), code_text<Alignment>), c.align);
    EXPECT_EQ(props_text(orientation(f.input), code_text<Orientation>), c.orient);
  }
}

TEST(ComponentPropDecoders, AccessibilityRoles) {
  PropsInput first(R"("none")"), last(R"("tabpanel")"), upper(R"("Button")");
  EXPECT_EQ(accessibility_role(first.input), 0);
  // The codes are positions in the name table starting at 0, so a last code of 46 means 47 roles.
  EXPECT_EQ(accessibility_role(last.input), 46);
  auto refused = accessibility_role(upper.input);
  ASSERT_FALSE(refused);
  const std::string what = refused.error().substr(std::string_view("expected ").size());
  // 573 is the length of the list of role names alone; the suffix with the refused value adds 14
  // characters, 587 in all. Together with the checks of both ends, this guards the long list
  // without spelling it out, and adding or renaming a role will usually change the number.
  EXPECT_EQ(what.size(), 573u + std::string_view(R"(, got "Button")").size());
  EXPECT_TRUE(what.starts_with(R"(one of "none" | "button" | "link")"));
  EXPECT_TRUE(what.ends_with(R"("alertdialog" | "tabpanel", got "Button")"));
}

TEST(ComponentPropDecoders, SheetDetents) {
  // Shows the tag's number and then the value, so "3:0.5" is a fraction of one half and "2:240.5"
  // a height.
  auto show = [](const SheetDetent& d) { return fmt::format("{}:{}", static_cast<int>(d.tag), d.value); };
  const std::string what = R"(expected "medium", "large", `{ height }` (0 or more) or `{ fraction }` (0 to 1), got )";
  struct Case {
    std::string_view json;
    std::string want;
  };
  // The pairs with both fields show the precedence: a numeric height of 10 wins over the fraction,
  // while the height "tall" is passed over and the fraction is used. For -0.0 the output "2:-0"
  // shows that the sign survives, since the check only asks for 0 or more.
  const Case cases[] = {
      {R"("medium")", "0:0"},
      {R"("large")", "1:0"},
      {R"({"height": 0})", "2:0"},
      {R"({"height": 240.5})", "2:240.5"},
      {R"({"height": -0.0})", "2:-0"},
      {R"({"height": -1})", "error: " + what + R"({"height":-1})"},
      {R"({"fraction": 1})", "3:1"},
      {R"({"fraction": 1.01})", "error: " + what + R"({"fraction":1.01})"},
      {R"({"height": "tall", "fraction": 0.5})", "3:0.5"},
      {R"({"height": 10, "fraction": 0.5})", "2:10"},
      {R"({"fraction": 1.5})", "error: " + what + R"({"fraction":1.5})"},
      {R"({"fraction": -0.1})", "error: " + what + R"({"fraction":-0.1})"},
      {R"({})", "error: " + what + "{}"},
      {R"("small")", "error: " + what + R"("small")"},
      {"3", "error: " + what + "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    PropsInput f(c.json);
    EXPECT_EQ(props_text(sheet_detent(f.input), show), c.want);
  }
}

TEST(ComponentPropDecoders, Insets) {
  // The order is top, right, bottom, left, so {"right": 1, "bottom": 2, "left": 3} prints as "0 1
  // 2 3".
  auto show = [](const Insets& i) { return fmt::format("{} {} {} {}", i.top, i.right, i.bottom, i.left); };
  const std::string what = "expected a number or `{ top?, right?, bottom?, left? }`, got ";
  struct Case {
    std::string_view json;
    std::string want;
  };
  // One bad side refuses the whole object, and the error shows the object, not the side. It is
  // printed with its keys sorted, so "left" comes before "top" although the input has them the
  // other way round. Null is refused where a missing side counts as 0, and the string "8" is not
  // converted.
  const Case cases[] = {
      {"8", "8 8 8 8"},
      {R"({"top": 4})", "4 0 0 0"},
      {R"({"right": 1, "bottom": 2, "left": 3})", "0 1 2 3"},
      {R"({"top": 4, "left": "x"})", "error: " + what + R"({"left":"x","top":4})"},
      {R"({"top": null})", "error: " + what + R"({"top":null})"},
      {R"("8")", "error: " + what + R"("8")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    PropsInput f(c.json);
    EXPECT_EQ(props_text(insets(f.input), show), c.want);
  }
}

TEST(ComponentPropDecoders, NodesAndCallbacksTheJsonHostCannotGive) {
  PropsInput number("3");
  EXPECT_EQ(node_ref(number.input).error(), "expected a node, got 3");
  // The undefined value is made in the same host, because a host value has meaning only together
  // with the host that made it.
  const auto callback = opt_callback(Input{number.host, number.host.make_undefined()});
  ASSERT_TRUE(callback);
  // The decode succeeds and holds a null pointer, which is how a callback that was not given is
  // told from a refused one.
  EXPECT_EQ(*callback, nullptr);
  EXPECT_EQ(opt_callback(number.input).error(), "expected a function, got 3");
}

TEST(WindowOptionReaders, AbsentOrDecodedBehindThePropertyName) {
  // One object feeds several readers, and each looks only at its own property, so the wrong
  // `defaultMode` and `restoreBounds` do not disturb the others. The display is given as
  // hexadecimal text: "00000000000000a1" reads as 0xa1, which is 161.
  PropsInput f(R"({"id": "prefs", "modal": true, "defaultPosition": {"x": 10, "y": 20}, "display": "00000000000000a1",
                   "defaultMode": 2, "restoreBounds": "yes"})");
  EXPECT_EQ(window_options::read_id(f.input).value(), std::optional<std::string>("prefs"));
  EXPECT_EQ(window_options::read_bool(f.input, "modal").value(), std::optional<bool>(true));
  EXPECT_EQ(window_options::read_bool(f.input, "restoreBounds").error(),
            "`restoreBounds`: expected a boolean, got \"yes\"");
  EXPECT_EQ(window_options::read_default_position(f.input).value(),
            std::optional<WindowPosition>(WindowPosition{WindowPosition::Kind::Point, {10, 20}}));
  EXPECT_EQ(window_options::read_display(f.input).value(), std::optional<std::uint64_t>(0xa1));
  // Modes are accepted by name only, so the number 2 is refused even though three modes exist.
  EXPECT_EQ(window_options::read_default_mode(f.input).error(),
            R"(`defaultMode`: expected one of "normal" | "maximized" | "fullScreen", got 2)");

  // A missing property is a success with an empty optional, not an error; the reader leaves any
  // default to its caller.
  PropsInput empty("{}");
  EXPECT_EQ(window_options::read_default_mode(empty.input).value(), std::optional<WindowMode>());
  EXPECT_EQ(window_options::read_id(empty.input).value(), std::optional<std::string>());

  // The same property may hold a point object or a keyword, so the position is read here from its
  // string form.
  PropsInput strings(R"({"defaultPosition": "parentCenter", "defaultMode": "fullScreen", "id": 7})");
  EXPECT_EQ(window_options::read_default_position(strings.input).value(),
            std::optional<WindowPosition>(WindowPosition{WindowPosition::Kind::ParentCenter, {}}));
  EXPECT_EQ(window_options::read_default_mode(strings.input).value(), std::optional<WindowMode>(WindowMode::FullScreen));
  EXPECT_EQ(window_options::read_id(strings.input).error(), "`id`: expected a string, got 7");
  // An unknown keyword gets an error that lists every accepted form, the point included.
  PropsInput middle(R"({"defaultPosition": "middle"})");
  EXPECT_EQ(window_options::read_default_position(middle.input).error(),
            R"(`defaultPosition`: expected a point, "center" or "parentCenter", got "middle")");
}

}  // namespace
}  // namespace qel_core::decode
