/*
 * Checks the decoders' answers and the exact wording of their failures against JSON texts. Most
 * cases are decoded through a DecodeFixture and rendered to one string, either the value or
 * "error: " and the message, so that tables can compare good and bad inputs in the same way. The
 * first two tests cover value decoders, the next three field decoders with presence, prefixes and
 * nesting, and the last one swaps in a host whose chosen property lookup fails. Since messages are
 * compared whole, a changed word in a decoder shows up here.
 */
#include "qel_core/decode/decoders.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <functional>
#include <string>
#include <string_view>

#include "qel_core/element/json_host.h"
#include "qel_util/json.h"

namespace qel_core::decode {
namespace {

using element::JsonHost;

// A host over one JSON text and the input of its root.
struct DecodeFixture {
  // host has to be declared before input: members are built in declaration order, and input's
  // initialiser already pushes the parsed root into host.
  JsonHost host;
  Input input;
  // The parse result is dereferenced untested, so json must be valid JSON. The input refers to
  // this object's host and is usable only while the fixture lives.
  explicit DecodeFixture(std::string_view json)
      : input{host, element::push_node(host, *qel_util::json::parse(json))} {}
};

// A decoder's answer as one text: its value written by `show`, or "error:
// " and its message.
template <class T>
std::string decoded_text(const DecodeResult<T>& r, const std::function<std::string(const T&)>& show) {
  // Callers spell out T, as in decoded_text<int32_t>, because it cannot be deduced from a lambda
  // passed for the std::function parameter. show is called just for a success.
  return r ? show(*r) : "error: " + r.error();
}

std::string number_text(double v) { return fmt::format("{}", v); }

template <class T>
std::string state_text(const FieldState<T>& s, const std::function<std::string(const T&)>& show) {
  switch (s.presence) {
    case Presence::NotGiven: return "not given";
    case Presence::Null: return "null";
    case Presence::Given: return show(*s.value);
  }
  return "";
}

TEST(ValueDecoders, NumbersAndIntegers) {
  struct Case {
    std::string_view json;
    std::string i32, u32, u16, number;
  };
  // Rows sit at or past the integer limits. 2147483647 is the last i32 and 2147483648 already
  // needs u32; 65535 still fits u16; 4294967296 is 2^32, one past u32, and passes only as a plain
  // number. The text "5" and true show that other kinds are not converted.
  const Case cases[] = {
      {"2147483647", "2147483647", "2147483647", "error: expected an integer that fits u16, got 2147483647",
       "2147483647"},
      {"2147483648", "error: expected an integer that fits i32, got 2147483648", "2147483648",
       "error: expected an integer that fits u16, got 2147483648", "2147483648"},
      {"-2147483648", "-2147483648", "error: expected an integer that fits u32, got -2147483648",
       "error: expected an integer that fits u16, got -2147483648", "-2147483648"},
      {"1.5", "error: expected an integer that fits i32, got 1.5", "error: expected an integer that fits u32, got 1.5",
       "error: expected an integer that fits u16, got 1.5", "1.5"},
      {"-0.0", "0", "0", "0", "-0"},
      {"-1", "-1", "error: expected an integer that fits u32, got -1", "error: expected an integer that fits u16, got -1",
       "-1"},
      {"65535", "65535", "65535", "65535", "65535"},
      {"4294967296", "error: expected an integer that fits i32, got 4294967296",
       "error: expected an integer that fits u32, got 4294967296",
       "error: expected an integer that fits u16, got 4294967296", "4294967296"},
      {"\"5\"", "error: expected a number, got \"5\"", "error: expected a number, got \"5\"",
       "error: expected a number, got \"5\"", "error: expected a number, got \"5\""},
      {"true", "error: expected a number, got true", "error: expected a number, got true",
       "error: expected a number, got true", "error: expected a number, got true"},
  };
  auto show = [](const auto& v) { return fmt::format("{}", v); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    DecodeFixture f(c.json);
    EXPECT_EQ(decoded_text<int32_t>(expect_i32(f.input), show), c.i32);
    EXPECT_EQ(decoded_text<uint32_t>(expect_u32(f.input), show), c.u32);
    EXPECT_EQ(decoded_text<uint16_t>(expect_u16(f.input), show), c.u16);
    EXPECT_EQ(decoded_text<double>(expect_number(f.input), number_text), c.number);
  }
  // A number that only the script can make: NaN and the infinities pass as
  // numbers and fail every integer check.
  JsonHost host;
  const element::HostValue nan = element::push_node(host, qel_util::JsonValue(std::nan("")));
  EXPECT_TRUE(std::isnan(*expect_number({host, nan})));
  EXPECT_FALSE(expect_i32({host, nan}).has_value());
  // f32 rounds, with no range check.
  DecodeFixture big("1e300");
  // 1e300 is far above the largest float, about 3.4e38, and the test pins that it comes out as
  // infinity rather than as an error.
  EXPECT_TRUE(std::isinf(*expect_f32(big.input)));
  DecodeFixture third("0.1");
  EXPECT_EQ(*expect_f32(third.input), 0.1f);
}

TEST(ValueDecoders, StringsEnumerationsAndCompositeValues) {
  struct Case {
    std::string_view name;
    // Turns the typed answer into text inside the row, which lets decoders with different result
    // types share one table and one loop.
    std::function<std::string(Input)> decode;
    std::string_view json;
    std::string answer;
  };
  auto text = [](const std::string& s) { return s; };
  auto list = [](const std::vector<std::string>& v) { return fmt::format("{}", fmt::join(v, ",")); };
  auto pt = [](const Point& p) { return fmt::format("{},{}", p.x, p.y); };
  auto sz = [](const Size& s) { return fmt::format("{}x{}", s.width, s.height); };
  // Shows the enumerator's number, so the rows also fix the order of the mode texts: "fullScreen"
  // must give 2.
  auto mode = [](const WindowMode& m) { return fmt::format("{}", static_cast<int>(m)); };
  auto id = [](const uint64_t& v) { return fmt::format("{:x}", v); };
  // The lambdas capture the helpers above by reference, which holds because table and helpers live
  // to the end of the test. Among the rows, point ignores the extra z, a missing y reads as
  // undefined, and the id of 20 digits fits once its 4 leading zeros are dropped, while a 1
  // followed by 16 zeros needs 65 bits.
  const Case cases[] = {
      {"string", [&](Input in) { return decoded_text<std::string>(expect_string(in), text); }, "\"a\\\"b\"", "a\"b"},
      {"string of a number", [&](Input in) { return decoded_text<std::string>(expect_string(in), text); }, "5",
       "error: expected a string, got 5"},
      {"shared string", [&](Input in) { return decoded_text<SharedString>(expect_shared_string(in), [](const SharedString& s) { return *s; }); },
       "\"x\"", "x"},
      {"bool of null", [&](Input in) { return decoded_text<bool>(expect_bool(in), [](bool b) { return b ? "true" : "false"; }); },
       "null", "error: expected a boolean, got null"},
      {"string list", [&](Input in) { return decoded_text<std::vector<std::string>>(string_list(in), list); },
       R"(["a", "b"])", "a,b"},
      {"string list element", [&](Input in) { return decoded_text<std::vector<std::string>>(string_list(in), list); },
       R"(["a", 2])", "error: [1]: expected a string, got 2"},
      {"string list of an object", [&](Input in) { return decoded_text<std::vector<std::string>>(string_list(in), list); },
       R"({"0": "a"})", R"(error: expected an array, got {"0":"a"})"},
      {"point", [&](Input in) { return decoded_text<Point>(point(in), pt); }, R"({"x": 1.5, "y": -2, "z": 9})",
       "1.5,-2"},
      {"point of an array", [&](Input in) { return decoded_text<Point>(point(in), pt); }, "[1, 2]",
       "error: expected an object with x and y, got [1,2]"},
      {"point without y", [&](Input in) { return decoded_text<Point>(point(in), pt); }, R"({"x": 1})",
       "error: `y`: expected a number, got undefined"},
      {"size", [&](Input in) { return decoded_text<Size>(size(in), sz); }, R"({"width": 3, "height": "4"})",
       "error: `height`: expected a number, got \"4\""},
      {"mode", [&](Input in) { return decoded_text<WindowMode>(window_mode(in), mode); }, "\"fullScreen\"", "2"},
      {"mode in the wrong case", [&](Input in) { return decoded_text<WindowMode>(window_mode(in), mode); },
       "\"Maximized\"",
       R"(error: expected one of "normal" | "maximized" | "fullScreen", got "Maximized")"},
      {"display id", [&](Input in) { return decoded_text<uint64_t>(display_id(in), id); }, "\"1a2B\"", "1a2b"},
      {"display id with plus", [&](Input in) { return decoded_text<uint64_t>(display_id(in), id); }, "\"+ff\"", "ff"},
      {"display id with zeros", [&](Input in) { return decoded_text<uint64_t>(display_id(in), id); },
       "\"0000ffffffffffffffff\"", "ffffffffffffffff"},
      {"display id past 64 bits", [&](Input in) { return decoded_text<uint64_t>(display_id(in), id); },
       "\"10000000000000000\"", "error: expected a display id, got \"10000000000000000\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DecodeFixture f(c.json);
    EXPECT_EQ(c.decode(f.input), c.answer);
  }
  // Each is the JSON text itself, quotes included. "" and "+" leave no digits, the minus and the x
  // are not hex digits, and 12 is a number, not a string.
  for (std::string_view bad : {R"("")", R"("+")", R"("-1")", R"("0x1")", "12"}) {
    SCOPED_TRACE(bad);
    DecodeFixture f(bad);
    EXPECT_EQ(display_id(f.input), std::unexpected("expected a display id, got " + std::string(bad)));
  }
}

// Field decoders over one option object: presence, prefixes, and the
// enumerations' choice lists.
TEST(FieldDecoders, PresenceAndPrefixes) {
  // Some values double as wrong types: one is a number read as a boolean and as a string, and text
  // is read as a number. The capital C in "Current" makes the byte-for-byte comparison fail, and
  // "busy" is not a known state.
  const std::string_view options =
      R"({"yes": true, "one": 1, "nil": null, "text": "t", "port": 65535, "bigPort": 65536, "stdin": "null",
          "history": "push", "format": "Current", "maxDimension": 2.5, "style": "hidden", "state": "busy",
          "mode": "normal"})";
  DecodeFixture f(options);
  const Input in = f.input;
  auto b = [](const bool& v) { return std::string(v ? "true" : "false"); };
  auto n = [](const auto& v) { return fmt::format("{}", v); };
  // Renders none for an empty optional, so undefined and null look the same for optional fields,
  // whereas state_text keeps them apart.
  auto opt = [](const auto& o, auto show) { return o ? show(*o) : std::string("none"); };
  struct Case {
    std::string_view name;
    std::string got;
    std::string expected;
  };
  const Case cases[] = {
      {"opt bool missing", decoded_text<FieldState<bool>>(field_opt_bool(in, "gone"), [&](auto& s) { return state_text<bool>(s, b); }),
       "not given"},
      {"opt bool null", decoded_text<FieldState<bool>>(field_opt_bool(in, "nil"), [&](auto& s) { return state_text<bool>(s, b); }),
       "null"},
      {"opt bool of 1", decoded_text<FieldState<bool>>(field_opt_bool(in, "one"), [&](auto& s) { return state_text<bool>(s, b); }),
       "error: `one`: expected a boolean, got 1"},
      {"bool", decoded_text<std::optional<bool>>(field_bool(in, "yes"), [&](auto& o) { return opt(o, b); }), "true"},
      {"bool null", decoded_text<std::optional<bool>>(field_bool(in, "nil"), [&](auto& o) { return opt(o, b); }), "none"},
      {"number of text", decoded_text<std::optional<double>>(field_number(in, "text"), [&](auto& o) { return opt(o, n); }),
       "error: `text`: expected a number, got \"t\""},
      {"u32 three-state", decoded_text<FieldState<uint32_t>>(field_opt_u32(in, "one"), [&](auto& s) { return state_text<uint32_t>(s, n); }),
       "1"},
      {"string", decoded_text<std::optional<std::string>>(field_string(in, "text"), [&](auto& o) { return opt(o, n); }), "t"},
      {"string of a number", decoded_text<FieldState<std::string>>(field_opt_string(in, "one"), [&](auto& s) { return state_text<std::string>(s, n); }),
       "error: `one`: expected a string, got 1"},
      {"port", decoded_text<std::optional<uint16_t>>(field_port(in), [&](auto& o) { return opt(o, n); }), "65535"},
      {"stdin \"null\" is a mode", decoded_text<FieldState<StdinMode>>(field_opt_stdin(in), [&](auto& s) {
         // The word mode keeps StdinMode::Null, shown as mode 1, from being mistaken for the state
         // text null.
         return state_text<StdinMode>(s, [](const StdinMode& m) { return fmt::format("mode {}", static_cast<int>(m)); });
       }),
       "mode 1"},
      {"history", decoded_text<FieldState<bool>>(field_opt_history(in), [&](auto& s) { return state_text<bool>(s, b); }), "true"},
      {"format in the wrong case", decoded_text<FieldState<bool>>(field_opt_format(in), [&](auto& s) { return state_text<bool>(s, b); }),
       R"(error: `format`: expected one of "compatible" | "current", got "Current")"},
      {"max dimension", decoded_text<FieldState<int32_t>>(field_opt_max_dimension(in), [&](auto& s) { return state_text<int32_t>(s, n); }),
       "error: `maxDimension`: expected an integer that fits i32, got 2.5"},
      {"title bar style", decoded_text<std::optional<TitleBarStyle>>(field_title_bar_style(in), [&](auto& o) {
         return opt(o, [](const TitleBarStyle& s) { return fmt::format("{}", static_cast<int>(s)); });
       }),
       "1"},
      {"progress state", decoded_text<std::optional<ProgressState>>(field_progress_state(in), [&](auto& o) {
         return opt(o, [](const ProgressState& s) { return fmt::format("{}", static_cast<int>(s)); });
       }),
       R"(error: `state`: expected one of "normal" | "indeterminate" | "paused" | "error", got "busy")"},
      {"window mode", decoded_text<std::optional<WindowMode>>(field_window_mode(in), [&](auto& o) {
         return opt(o, [](const WindowMode& m) { return fmt::format("{}", static_cast<int>(m)); });
       }),
       "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
  // field_port reads a fixed property name, so a second value for it needs an object of its own.
  // 65536 is one past the largest u16.
  DecodeFixture big(R"({"port": 65536})");
  EXPECT_EQ(field_port(big.input), std::unexpected(std::string("`port`: expected an integer that fits u16, got 65536")));
  DecodeFixture none("{}");
  EXPECT_EQ(*field_port(none.input), std::optional<uint16_t>());
}

TEST(FieldDecoders, FileFilters) {
  struct Case {
    std::string_view json;
    std::string answer;
  };
  // The order of checks shows in the messages: the row with mime fails on the unknown key although
  // name and extensions are fine. Prefixes run from the field to the index to the inner field,
  // with a second index for an element of extensions. In the row with A and B the first filter is
  // good, and [1] points to the second.
  const Case cases[] = {
      {R"({"filters": [{"name": "Images", "extensions": ["png", "jpg"]}]})", "Images:png,jpg"},
      {R"({})", "not given"},
      {R"({"filters": null})", "null"},
      {R"({"filters": [{"name": "A", "extensions": [], "mime": "x"}]})", "error: `filters`: [0]: unknown field `mime`"},
      {R"({"filters": [{"extensions": []}]})", "error: `filters`: [0]: `name` is missing"},
      {R"({"filters": [{"name": "A", "extensions": []}, {"name": "B"}]})", "error: `filters`: [1]: `extensions` is missing"},
      {R"({"filters": [{"name": 5, "extensions": []}]})", "error: `filters`: [0]: `name`: expected a string, got 5"},
      {R"({"filters": [{"name": "A", "extensions": ["x", 1]}]})",
       "error: `filters`: [0]: `extensions`: [1]: expected a string, got 1"},
      {R"({"filters": ["png"]})", "error: `filters`: [0]: expected an object, got \"png\""},
      {R"({"filters": {"name": "A"}})", R"(error: `filters`: expected an array, got {"name":"A"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    DecodeFixture f(c.json);
    // Two layers of rendering: decoded_text settles success or error, then state_text settles the
    // presence, and the inner lambda sees only a list that was given.
    EXPECT_EQ(decoded_text<FieldState<std::vector<FileFilter>>>(field_file_filters(f.input), [](const auto& s) {
                return state_text<std::vector<FileFilter>>(s, [](const std::vector<FileFilter>& filters) {
                  std::string out;
                  for (const FileFilter& filter : filters) out += filter.name + ":" + fmt::format("{}", fmt::join(filter.extensions, ","));
                  return out;
                });
              }),
              c.answer);
  }
}

TEST(FieldDecoders, BoundsAndIcons) {
  auto bounds_text = [](const DecodeResult<std::optional<Bounds>>& r) {
    return decoded_text<std::optional<Bounds>>(r, [](const std::optional<Bounds>& b) {
      return b ? fmt::format("{},{} {}x{}", b->origin.x, b->origin.y, b->size.width, b->size.height) : "none";
    });
  };
  // In the third row both parts are incomplete, but origin is decoded first, so the message names
  // its x. In the fourth the missing size reaches its decoder as undefined.
  const std::pair<std::string_view, std::string> bounds[] = {
      {R"({"bounds": {"origin": {"x": 1, "y": 2}, "size": {"width": 3, "height": 4}}})", "1,2 3x4"},
      {R"({"bounds": null})", "none"},
      {R"({"bounds": {"origin": {"y": 2}, "size": {}}})", "error: `bounds`: `origin`: `x`: expected a number, got undefined"},
      {R"({"bounds": {"origin": {"x": 1, "y": 2}}})",
       "error: `bounds`: `size`: expected an object with width and height, got undefined"},
      {R"({"bounds": [1]})", "error: `bounds`: expected an object with origin and size, got [1]"},
  };
  for (const auto& [json, answer] : bounds) {
    DecodeFixture f(json);
    EXPECT_EQ(bounds_text(field_bounds(f.input)), answer) << json;
  }

  auto icon_text = [](const DecodeResult<FieldState<IconSpec>>& r) {
    return decoded_text<FieldState<IconSpec>>(r, [](const FieldState<IconSpec>& s) {
      return state_text<IconSpec>(s, [](const IconSpec& i) {
        // Prints the kind's number and a dash for a null pointer, so a row also checks that the
        // part which does not belong to the kind is left out.
        return fmt::format("{} {} {}", static_cast<int>(i.kind), i.symbol ? *i.symbol : "-", i.svg ? *i.svg : "-");
      });
    });
  };
  // Must equal the phrase in field_opt_icon byte for byte, as the messages are compared whole.
  const std::string kIconChoice = "expected a symbol name or an <Icon symbol={\xE2\x80\xA6} /> / <Icon svg={\xE2\x80\xA6} />";
  // Kinds are 0 for a symbol, 1 for an svg and 2 for both; a null symbol beside an svg counts as
  // absent. In the last row the prefix names icon but not symbol, because the part's error goes up
  // without its key.
  const std::pair<std::string_view, std::string> icons[] = {
      {R"({"icon": "star"})", "0 star -"},
      {R"({"icon": {"symbol": "star", "svg": "<svg/>"}})", "2 star <svg/>"},
      {R"({"icon": {"svg": "<svg/>", "symbol": null}})", "1 - <svg/>"},
      {R"({"icon": null})", "null"},
      {R"({})", "not given"},
      {R"({"icon": {}})", "error: `icon`: " + kIconChoice + ", got {}"},
      {R"({"icon": 5})", "error: `icon`: " + kIconChoice + ", got 5"},
      {R"({"icon": {"symbol": 5}})", "error: `icon`: expected a string, got 5"},
  };
  for (const auto& [json, answer] : icons) {
    DecodeFixture f(json);
    EXPECT_EQ(icon_text(field_opt_icon(f.input, "icon")), answer) << json;
  }
}

// A host whose every property lookup fails, as a throwing getter makes the
// script host's fail: simple field decoders pass the text up unprefixed,
// composite ones put their own field first.
class FailingLookupHost final : public element::JsonHost {
 public:
  // Lookups of other names go to JsonHost, so a test can let the outer ones through and fail a
  // single inner one. The decoders call this through ValueHost&, so the override is what they
  // reach.
  element::HostResult<element::HostValue> property(element::HostValue v, std::string_view name) override {
    if (name == failing) return std::unexpected(std::string("a JS exception was thrown"));
    return JsonHost::property(v, name);
  }
  std::string failing;
};

TEST(FieldDecoders, AFailedLookupPassesUpItsText) {
  FailingLookupHost host;
  // The object is pushed before failing is set, and the one root serves the three checks. The
  // filter is empty so that it has no unknown key and decoding gets as far as its name.
  const Input in{host, element::push_node(host, *qel_util::json::parse(R"({"bounds": {"origin": {}}, "filters": [{}]})"))};
  host.failing = "port";
  EXPECT_EQ(field_port(in), std::unexpected(std::string("a JS exception was thrown")));
  // bounds is found and origin fails, so only the bounds prefix is added; the name origin does not
  // appear.
  host.failing = "origin";
  EXPECT_EQ(field_bounds(in), std::unexpected(std::string("`bounds`: a JS exception was thrown")));
  // The lookup fails inside filter 0, which puts both the field and the index in front of the
  // host's text.
  host.failing = "name";
  EXPECT_EQ(field_file_filters(in), std::unexpected(std::string("`filters`: [0]: a JS exception was thrown")));
}

}  // namespace
}  // namespace qel_core::decode
