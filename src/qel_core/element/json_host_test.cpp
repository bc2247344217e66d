#include "qel_core/element/json_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "qel_core/runtime/json_host.h"
#include "testing/capturing_logger.h"
#include "qel_util/json.h"

namespace qel_core::element {
namespace {

qel_util::JsonValue json_host_parse(std::string_view text) { return *qel_util::json::parse(text); }

HostValue json_host_root(JsonHost& host, std::string_view text) { return push_node(host, json_host_parse(text)); }

TEST(JsonHost, ReadsCopyTheSubtreeTheyYield) {
  JsonHost host;
  const HostValue root = json_host_root(host, R"({"list": [1, "two", null], "b": true, "n": -3})");
  auto list = host.property(root, "list");
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(host.kind(*list), ValueKind::Array);
  EXPECT_EQ(*host.array_length(*list), std::optional<uint64_t>(3));
  struct Read {
    HostValue value;
    ValueKind kind;
    std::string describe;
  };
  const Read reads[] = {
      {*host.element(*list, 1), ValueKind::String, "\"two\""},
      {*host.element(*list, 2), ValueKind::Null, "null"},
      {*host.element(*list, 3), ValueKind::Undefined, "undefined"},  // past the end
      {*host.element(root, 0), ValueKind::Undefined, "undefined"},   // not an array
      {*host.property(root, "missing"), ValueKind::Undefined, "undefined"},
      {*host.property(*list, "length"), ValueKind::Undefined, "undefined"},  // not an object
      {*host.property(root, "b"), ValueKind::Boolean, "true"},
      {*host.property(root, "n"), ValueKind::Number, "-3"},
      {root, ValueKind::Object, R"({"b":true,"list":[1,"two",null],"n":-3})"},
  };
  for (const Read& r : reads) {
    SCOPED_TRACE(r.describe);
    EXPECT_EQ(host.kind(r.value), r.kind);
    EXPECT_EQ(host.describe(r.value), r.describe);
  }
  // No conversions: a number is not a string and a string not a number.
  EXPECT_EQ(host.as_string(*host.property(root, "n")), std::nullopt);
  EXPECT_EQ(host.as_number(*host.element(*list, 1)), std::nullopt);
  EXPECT_EQ(host.as_bool(*host.property(root, "n")), std::nullopt);
  EXPECT_EQ(host.as_number(*host.property(root, "n")), -3.0);
  EXPECT_EQ(*host.array_length(root), std::optional<uint64_t>());
}

// A node crosses as an object of the one node key and a whole id from 1;
// anything else is no node.
TEST(JsonHost, ANodeIsTheObjectOfTheNodeKeyAlone) {
  const struct {
    const char* json;
    std::optional<uint32_t> id;
  } cases[] = {
      {R"({"$qelNode": 42})", 42},
      {R"({"$qelNode": 4294967295})", 4294967295u},
      {R"({"$qelNode": 0})", std::nullopt},
      {R"({"$qelNode": 1.5})", std::nullopt},
      {R"({"$qelNode": -3})", std::nullopt},
      {R"({"$qelNode": 4294967296})", std::nullopt},
      {R"({"$qelNode": "42"})", std::nullopt},
      {R"({"$qelNode": 42, "x": 1})", std::nullopt},
      {R"({})", std::nullopt},
      {R"(42)", std::nullopt},
  };
  for (const auto& c : cases) {
    JsonHost host;
    EXPECT_EQ(host.node_id(json_host_root(host, c.json)), c.id) << c.json;
  }
}

TEST(JsonHost, MakeNumberKeepsIntegersBelowTwoTo53) {
  JsonHost host;
  struct Case {
    double x;
    std::string text;
    ValueKind kind;
  };
  const Case cases[] = {
      {-0.0, "0", ValueKind::Number},
      {7, "7", ValueKind::Number},
      {-7, "-7", ValueKind::Number},
      {1.5, "1.5", ValueKind::Number},
      {9007199254740991.0, "9007199254740991", ValueKind::Number},
      {9007199254740992.0, "9007199254740992.0", ValueKind::Number},
      {std::nan(""), "null", ValueKind::Null},
      {std::numeric_limits<double>::infinity(), "null", ValueKind::Null},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const HostValue v = host.make_number(c.x);
    EXPECT_EQ(host.kind(v), c.kind);
    EXPECT_EQ(host.describe(v), c.text);
  }
  // −0 is the unsigned integer 0: the same value as a plain 0, bit for bit.
  EXPECT_EQ(*host.to_json(host.make_number(-0.0)), qel_util::JsonValue(0u));
  EXPECT_EQ(host.to_json(host.make_number(9007199254740992.0))->as_number()->kind(),
            qel_util::json::JsonNumber::Kind::Double);
}

TEST(JsonHost, DatesBytesAndClasses) {
  JsonHost host;
  const HostValue date = *host.make_date(1.0e12);
  EXPECT_EQ(host.describe(date), R"({"$date":1000000000000.0})");
  EXPECT_EQ(host.as_date(date), 1.0e12);
  EXPECT_EQ(host.object_class(date), ObjectClass::Date);
  const HostValue bad_date = *host.make_date(std::nan(""));
  EXPECT_EQ(host.describe(bad_date), R"({"$date":null})");
  EXPECT_EQ(host.as_date(bad_date), std::nullopt);
  EXPECT_EQ(host.object_class(bad_date), ObjectClass::Plain);

  struct Bytes {
    std::string_view json;
    std::optional<std::vector<uint8_t>> bytes;
  };
  const Bytes cases[] = {
      {"[0, 255]", std::vector<uint8_t>{0, 255}}, {"[]", std::vector<uint8_t>{}}, {"[256]", std::nullopt},
      {"[-1]", std::nullopt},  {"[1.5]", std::nullopt}, {"[1.0]", std::nullopt},
      {"[\"1\"]", std::nullopt}, {"{}", std::nullopt},
  };
  for (const Bytes& b : cases) {
    SCOPED_TRACE(b.json);
    const HostValue v = json_host_root(host, b.json);
    EXPECT_EQ(host.as_bytes(v), b.bytes);
    EXPECT_EQ(host.as_buffer_source(v), b.bytes);
  }
  const uint8_t raw[] = {1, 200};
  EXPECT_EQ(host.describe(*host.make_bytes(raw)), "[1,200]");

  EXPECT_EQ(host.object_class(json_host_root(host, "[1]")), ObjectClass::Array);
  EXPECT_EQ(host.object_class(json_host_root(host, "{}")), ObjectClass::Plain);
  EXPECT_EQ(host.object_class(json_host_root(host, "\"s\"")), std::nullopt);
  EXPECT_EQ(host.object_class(*host.make_function([](ValueHost&) {})), ObjectClass::Function);
}

TEST(JsonHost, SameValue) {
  JsonHost host;
  const HostValue object = json_host_root(host, "{}");
  const HostValue array = json_host_root(host, "[]");
  const HostValue one = host.make_number(1);
  const HostValue zero = host.make_number(0);
  const HostValue neg_zero = push_node(host, qel_util::JsonValue(-0.0));
  const HostValue pos_zero = push_node(host, qel_util::JsonValue(0.0));
  const HostValue nan_a = push_node(host, qel_util::JsonValue(std::nan("")));
  const HostValue nan_b = push_node(host, qel_util::JsonValue(std::nan("")));
  const HostValue text = *host.make_string("a");
  struct Case {
    HostValue a, b;
    bool same;
    const char* what;
  };
  const Case cases[] = {
      {one, one, true, "a number with itself"},
      {zero, pos_zero, true, "integer 0 and double 0"},
      {neg_zero, pos_zero, false, "-0 and 0 as doubles"},
      {nan_a, nan_b, true, "two NaN doubles"},
      {object, object, false, "an object with itself"},
      {array, array, false, "an array with itself"},
      {text, *host.make_string("a"), true, "equal strings"},
      {text, one, false, "different kinds"},
      {host.make_undefined(), host.make_undefined(), true, "undefined"},
      {host.make_null(), host.make_undefined(), false, "null and undefined"},
  };
  for (const Case& c : cases) EXPECT_EQ(host.same_value(c.a, c.b), c.same) << c.what;
}

TEST(JsonHost, SetPropertyCopiesTheValueAtTheTimeOfSetting) {
  JsonHost host;
  const HostValue a = *host.make_object();
  const HostValue b = *host.make_object();
  ASSERT_TRUE(host.set_property(b, "y", host.make_number(1)).has_value());
  ASSERT_TRUE(host.set_property(a, "x", b).has_value());
  ASSERT_TRUE(host.set_property(b, "z", host.make_number(2)).has_value());
  EXPECT_EQ(host.describe(a), R"({"x":{"y":1}})");
  // Undefined and functions are not set; a non-object target is left alone.
  ASSERT_TRUE(host.set_property(a, "u", host.make_undefined()).has_value());
  ASSERT_TRUE(host.set_property(a, "f", *host.make_function([](ValueHost&) {})).has_value());
  const HostValue text = *host.make_string("s");
  ASSERT_TRUE(host.set_property(text, "k", host.make_number(1)).has_value());
  EXPECT_EQ(host.describe(text), "\"s\"");
  // A key set twice keeps the new value; an object set into itself gets its
  // earlier state.
  ASSERT_TRUE(host.set_property(a, "x", host.make_bool(false)).has_value());
  ASSERT_TRUE(host.set_property(a, "self", a).has_value());
  EXPECT_EQ(host.describe(a), R"({"self":{"x":false},"x":false})");
  // Keys come out in byte order, whatever order they were set in.
  const HostValue ordered = *host.make_object();
  ASSERT_TRUE(host.set_property(ordered, "b", host.make_null()).has_value());
  ASSERT_TRUE(host.set_property(ordered, "a", host.make_null()).has_value());
  EXPECT_EQ(*host.keys(ordered), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(host.describe(ordered), R"({"a":null,"b":null})");
}

TEST(JsonHost, FunctionsAndRefusals) {
  JsonHost host;
  const HostValue f = *host.make_function([](ValueHost&) {});
  EXPECT_EQ(host.kind(f), ValueKind::Function);
  EXPECT_EQ(host.describe(f), "[Function]");
  EXPECT_EQ(*host.to_json(f), qel_util::JsonValue());
  EXPECT_EQ(host.function_handle(f), nullptr);
  const HostValue array = *host.make_array({f, host.make_undefined(), host.make_number(1)});
  EXPECT_EQ(host.describe(array), "[null,null,1]");

  EXPECT_EQ(host.call_method(array, "addEventListener", {}), std::unexpected(std::string("`addEventListener` cannot be called here")));
  EXPECT_EQ(host.make_animated({}), std::unexpected(std::string("an animated value cannot cross to JS here")));
  EXPECT_EQ(host.make_file({}), std::unexpected(std::string("a `File` cannot be made here")));
  EXPECT_EQ(host.make_blob({}), std::unexpected(std::string("a `Blob` cannot be made here")));
  EXPECT_EQ(host.make_reactive(nullptr), std::unexpected(std::string("a reactive value cannot cross to JS here")));
  auto object = std::make_shared<NativeObject>();
  EXPECT_EQ(host.make_class_instance(object), std::unexpected(std::string("the JSON host has no classes")));
  EXPECT_EQ(host.construct(object), std::unexpected(std::string("the JSON host has no classes")));
  EXPECT_EQ(object.use_count(), 1);  // the refused object was released

  EXPECT_EQ(host.kind(host.argument(0)), ValueKind::Undefined);
  EXPECT_EQ(host.kind(host.this_value()), ValueKind::Undefined);
  JsonHost with_arguments({qel_util::JsonValue("first")});
  EXPECT_EQ(with_arguments.describe(with_arguments.argument(0)), "\"first\"");
  EXPECT_EQ(with_arguments.kind(with_arguments.argument(1)), ValueKind::Undefined);
}

// The application's JSON host grants what the thread's runtime context
// grants: nothing (the reader named in the log) where the start installed
// none, the application's grants where it did, everything for an
// application without a capabilities document. The plain host grants
// nothing.
TEST(JsonHost, ServicesHaveTheGrantsOfTheThreadsRuntimeContext) {
  EXPECT_EQ(JsonHost().service_context().capabilities->main, access::deny_all_capabilities());
  qel_testing::CapturingLogger log;
  std::thread([] {
    runtime::ContextJsonHost host;
    const access::SharedGrants none = host.service_context().capabilities;
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->main, access::deny_all_capabilities());
  }).join();
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("json_host_test.cpp:"), std::string::npos) << "names the caller: " << log.lines[0];

  std::thread([] {
    auto app = access::share_grants(access::deny_all_capabilities());
    runtime::init_context_slot(runtime::app_context("", app, {}));
    EXPECT_EQ(runtime::ContextJsonHost().service_context().capabilities, app);
    runtime::init_context_slot(runtime::app_context("", nullptr, {}));
    EXPECT_TRUE(access::is_unrestricted(*runtime::ContextJsonHost().service_context().capabilities));
  }).join();
  EXPECT_EQ(log.lines.size(), 1u) << "an installed context is read without a word";
}

TEST(JsonHost, ScalarsAndItems) {
  JsonHost host;
  const HostValue list = json_host_root(host, R"([true, 2, "t", {"$date": 5}, {"$date": "x"}, null, [1]])");
  using K = HostScalar::Kind;
  EXPECT_EQ(**host.scalar_list(list), (std::vector<HostScalar>{{K::Bool, true, 0, {}},
                                                                {K::Number, false, 2, {}},
                                                                {K::Text, false, 0, "t"},
                                                                {K::Date, false, 5, {}},
                                                                {},
                                                                {},
                                                                {}}));
  EXPECT_EQ(*host.scalar_list(json_host_root(host, "{}")), std::nullopt);
  const HostValue object = json_host_root(host, R"({"b": 1, "a": "x"})");
  EXPECT_EQ(*host.scalar_entries(object),
            (std::vector<std::pair<std::string, HostScalar>>{{"a", {K::Text, false, 0, "x"}}, {"b", {K::Number, false, 1, {}}}}));
  auto items = host.items(list);
  ASSERT_TRUE(items.has_value() && items->has_value());
  ASSERT_EQ((*items)->size(), 7u);
  EXPECT_EQ(host.describe((**items)[6]), "[1]");
}

TEST(JsonHost, StyleWalksObjectsAndArraysAndWarnsOnBadEntries) {
  qel_testing::CapturingLogger logger;
  JsonHost host;
  const HostValue style =
      json_host_root(host, R"([{"width": 120, "opacity": true}, [{"color": "not-a-colour", "frobnicate": 1}]])");
  auto entries = host.style(style);
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(entries->size(), 1u);  // the width
  EXPECT_EQ(logger.lines, (std::vector<std::string>{
                              "WARN qel_core::element::json_host: invalid value for style `color`: \"not-a-colour\"",
                              "WARN qel_core::element::json_host: unsupported style property `frobnicate`",
                          }));
  EXPECT_TRUE(host.style(host.make_undefined())->empty());
}

}  // namespace
}  // namespace qel_core::element
