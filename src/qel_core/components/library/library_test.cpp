/*
 * Exercises the naming, registration, copying and merging of component libraries and compares
 * clash messages as whole strings. The tests build their descriptors and libraries locally and
 * share no state, so they can run in any order. A typical test registers one thing, registers a
 * second that clashes or does not, then looks at both the answered text and what the library holds
 * afterwards. The `try_` forms are used so that the text can be read; the stopping form appears in
 * the death test alone.
 */
#include "qel_core/components/library/library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qel_core::components::library {
namespace {

namespace r = reactive;

// Empty types that serve just as sources of distinct type identities. The type name is passed
// separately as text, so a test can pair one name with two identities or two names with different
// ones.
struct TypeA {};
struct TypeB {};
struct TypeC {};

// Passes callbacks that are all empty, so `build_descriptor` has to accept unset functions; the
// result has no props, events or extras, but still gets its script name derived from `type_name`.
ComponentDescriptor descriptor(std::string_view type_name, uint8_t flag = 0) {
  return build_descriptor(type_name, {}, flag);
}

// Takes the UI set name first, the reverse of the field order in `ComponentLibrary`. Leaving both
// out gives a library whose messages carry no suffix.
ComponentLibrary named_library(std::optional<std::string> ui_set_name, std::optional<std::string> name = {}) {
  ComponentLibrary library;
  library.ui_set_name = std::move(ui_set_name);
  library.name = std::move(name);
  return library;
}

// The order of the two cuts matters: `x::List<y::Item>` is first cut at `<` to `x::List`, then
// after the last `::` to `List`. Looking for the last `::` first would land inside the argument
// and give `Item>`.
TEST(ScriptName, CutsGenericsThenTakesTheLastPathPiece) {
  struct Case {
    std::string_view type_name;
    std::string_view script_name;
  };
  for (const Case& c : std::vector<Case>{
           {"qel_base::accordion::Accordion", "Accordion"},
           {"a::b::Item<x::Y>", "Item"},
           {"x::List<y::Item>", "List"},
           {"Plain", "Plain"},
           {"Outer<a::B>", "Outer"},
       }) {
    EXPECT_EQ(script_name(c.type_name), c.script_name) << c.type_name;
  }
}

TEST(BuildDescriptor, RunsTheCallbacksInOrderAndKeepsTheFlag) {
  std::vector<std::string> order;
  DescriptorCallbacks callbacks{
      .props =
          [&](std::vector<PropSchemaEntry>& props, NameMap&) {
            order.push_back("props");
            // `optional` defaults to 1, so setting it to 0 lets the check below tell a kept entry
            // from a default one.
            props.push_back({.name = "value", .optional = 0});
          },
      .events =
          [&](std::vector<EventSpec>& events, NameMap&) {
            order.push_back("events");
            events.push_back({.name = "change", .payload = "event"});
          },
      .extra = [&](std::vector<std::string>&, NameMap&) { order.push_back("extra"); },
  };
  // The flag is 1 because the field defaults to 0; a flag that was dropped would otherwise go
  // unnoticed.
  ComponentDescriptor d = build_descriptor("qel_base::popover::Popover", callbacks, 1);
  EXPECT_THAT(order, ::testing::ElementsAre("props", "events", "extra"));
  EXPECT_EQ(d.script_name, "Popover");
  EXPECT_EQ(d.type_name, "qel_base::popover::Popover");
  EXPECT_EQ(d.flag, 1);
  // The size is asserted, not just expected, since a fatal failure leaves the test before an empty
  // vector is indexed.
  ASSERT_EQ(d.props.size(), 1u);
  EXPECT_EQ(d.props[0].optional, 0);
  ASSERT_EQ(d.events.size(), 1u);
  EXPECT_EQ(d.events[0].payload, "event");
}

// Each case registers `first`, then `second`; an empty message means both
// registrations succeed.
TEST(RegisterComponent, ClashesAreRefusedWithTheirMessage) {
  struct Registration {
    std::string_view type_name;
    r::TypeId type_id;
  };
  struct Case {
    const char* what;
    std::optional<std::string> ui_set_name;
    std::optional<std::string> name;
    Registration first;
    Registration second;
    std::string message;
  };
  const r::TypeId a = r::type_id<TypeA>(), b = r::type_id<TypeB>();
  // Name and identity together choose the message. The same name with the same identity is a
  // repeat; the same name with another identity means two types. Different full names clash when
  // their script names agree: `x::List<y::Item>` and `z::List` both shorten to `List`, and the
  // message still shows the full names.
  const std::vector<Case> cases = {
      {"a type twice", "qel/base", {}, {"x::A", a}, {"x::A", a}, "component `x::A` is registered twice in `qel/base`"},
      {"one name, two identities",
       "qel/base",
       {},
       {"x::A", a},
       {"x::A", b},
       "two different types named `x::A` are registered in `qel/base` (were two versions of one code package built "
       "in?)"},
      {"two types exported as one name",
       "qel/base",
       {},
       {"a::Button", a},
       {"b::Button", b},
       "components `a::Button` and `b::Button` are both exported as `Button` in `qel/base`: rename one"},
      {"a generic type under its short name", "qel/base", {}, {"x::List<y::Item>", a}, {"z::List", b},
       "components `x::List<y::Item>` and `z::List` are both exported as `List` in `qel/base`: rename one"},
      {"the plain name when no UI set name", {}, "plain", {"x::A", a}, {"x::A", a},
       "component `x::A` is registered twice in `plain`"},
      {"the UI set name before the plain name", "qel/base", "plain", {"x::A", a}, {"x::A", a},
       "component `x::A` is registered twice in `qel/base`"},
      {"no suffix without a name", {}, {}, {"x::A", a}, {"x::A", a}, "component `x::A` is registered twice"},
      {"different script names", "qel/base", {}, {"x::A", a}, {"x::B", b}, ""},
  };
  for (const Case& c : cases) {
    ComponentLibrary library = named_library(c.ui_set_name, c.name);
    // A null factory is accepted at registration, which keeps these cases to names and identities.
    ASSERT_TRUE(try_register_component(library, descriptor(c.first.type_name), nullptr, c.first.type_id)) << c.what;
    Failed second = try_register_component(library, descriptor(c.second.type_name), nullptr, c.second.type_id);
    if (c.message.empty()) {
      EXPECT_TRUE(second) << c.what;
      EXPECT_EQ(library.components->size(), 2u) << c.what;
    } else {
      ASSERT_FALSE(second) << c.what;
      EXPECT_EQ(second.error(), c.message) << c.what;
      // A refused registration must leave the map as it was, with the first component alone.
      EXPECT_EQ(library.components->size(), 1u) << c.what;
    }
  }
}

TEST(RegisterComponent, KeepsDescriptorFactoryAndIdentityAndTheSlotProps) {
  ComponentLibrary library;
  DescriptorCallbacks callbacks{.props = [](std::vector<PropSchemaEntry>& props, NameMap&) {
    // Two props of different kinds go in, yet the type record below is expected to hold one entry,
    // `trigger`: the `Slot` prop is listed there and the `Children` prop is not.
    props.push_back({.name = "trigger", .kind = PropKind::Slot});
    props.push_back({.name = "children", .kind = PropKind::Children});
  }};
  int made = 0;
  ASSERT_TRUE(try_register_component(library, build_descriptor("x::List<y::Item>", callbacks, 0),
                                     [&] {
                                       ++made;
                                       // The factory answers a null instance, which is enough here
                                       // because the result of `make` is discarded and the count
                                       // of calls is what gets checked.
                                       return std::unique_ptr<ComponentObject>();
                                     },
                                     r::type_id<TypeA>()));
  // Components are keyed by the full type name, generic arguments included, not by the script name
  // `List`. The reference points into the library's shared block, so it is used before any further
  // registration.
  const RegisteredComponent& held = library.components->at("x::List<y::Item>");
  EXPECT_EQ(held.descriptor->script_name, "List");
  EXPECT_EQ(held.entry.type_id, r::type_id<TypeA>());
  ASSERT_EQ(held.entry.record->entries.size(), 1u);
  EXPECT_EQ(held.entry.record->entries[0].name, "trigger");
  held.entry.make();
  EXPECT_EQ(made, 1);
}

TEST(RegisterComponent, AClassOfTheScriptNameIsAClash) {
  ComponentLibrary library = named_library("qel/base");
  // The class has its own type name and identity, so the script name `Button` is the one thing it
  // has in common with the component.
  ASSERT_TRUE(try_register_class(library, {"Button", "x::ButtonClass", r::type_id<TypeC>()}));
  Failed done = try_register_component(library, descriptor("a::Button"), nullptr, r::type_id<TypeA>());
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "component `a::Button` is exported as `Button` like a class in `qel/base`: rename one");
}

TEST(RegisterComponent, TheClassesOfAComponentComeAfterIt) {
  ComponentLibrary library = named_library("qel/base");
  // The script names are equal but the type names and identities differ, which selects the "both
  // named" text instead of "registered twice".
  const ClassDefinition classes[] = {{"Handle", "x::Handle", r::type_id<TypeB>()},
                                     {"Handle", "y::Handle", r::type_id<TypeC>()}};
  Failed done = try_register_component(library, descriptor("x::A"), nullptr, r::type_id<TypeA>(), classes);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "classes `x::Handle` and `y::Handle` are both named `Handle` in `qel/base`: rename one");
  // A failed call is not undone as a whole: the component is entered before its classes, so it
  // stays registered although the second `Handle` was refused.
  EXPECT_TRUE(library.components->contains("x::A"));
}

TEST(RegisterComponentDeathTest, AClashStopsTheProgram) {
  ComponentLibrary library = named_library("qel/base");
  register_component(library, descriptor("x::A"), nullptr, r::type_id<TypeA>());
  // The statement runs in a child process, so the stop does not end the test run. The text is
  // matched as a regular expression against the child's error output.
  EXPECT_DEATH(register_component(library, descriptor("x::A"), nullptr, r::type_id<TypeA>()),
               "component `x::A` is registered twice in `qel/base`");
}

TEST(AddModule, AComponentAndAModuleMayShareAName) {
  ComponentLibrary library = named_library("qel/base");
  // Component and module here share both the script name and the full path, and neither
  // registration is refused. A class of the same name would clash with either.
  ASSERT_TRUE(try_register_component(library, descriptor("qel_base::scrollbar::Scrollbar"), nullptr,
                                     r::type_id<TypeA>()));
  ASSERT_TRUE(try_add_module(library, "Scrollbar", "qel_base::scrollbar::Scrollbar", {}));
  EXPECT_EQ(library.modules->at("Scrollbar").path, "qel_base::scrollbar::Scrollbar");
  EXPECT_EQ(library.modules->at("Scrollbar").module->name, "Scrollbar");
}

TEST(AddModule, ClashesAreRefusedWithTheirMessage) {
  struct Case {
    std::string_view second_path;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {"qel_base::scrollbar::Scrollbar", "module `qel_base::scrollbar::Scrollbar` is registered twice in `qel/base`"},
           {"other::Scrollbar",
            "modules `qel_base::scrollbar::Scrollbar` and `other::Scrollbar` are both named `Scrollbar` in `qel/base`: "
            "rename one"},
       }) {
    // A fresh library for each case, because the first module must be the sole holder of
    // `Scrollbar` when the second arrives.
    ComponentLibrary library = named_library("qel/base");
    ASSERT_TRUE(try_add_module(library, "Scrollbar", "qel_base::scrollbar::Scrollbar", {}));
    Failed done = try_add_module(library, "Scrollbar", c.second_path, {});
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), c.message);
  }
  // Needs its own set-up, as here the name is held by a class and not by an earlier module.
  ComponentLibrary library = named_library("qel/base");
  ASSERT_TRUE(try_register_class(library, {"Clock", "a::ClockClass", r::type_id<TypeA>()}));
  Failed done = try_add_module(library, "Clock", "a::Clock", {});
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error(), "module `a::Clock` is named `Clock` like a class in `qel/base`: rename one");
}

TEST(ComponentLibrary, ACopyTakenEarlierDoesNotSeeLaterRegistrations) {
  ComponentLibrary library = named_library("qel/base");
  ASSERT_TRUE(try_register_component(library, descriptor("x::A"), nullptr, r::type_id<TypeA>()));
  ComponentLibrary before = library;
  EXPECT_TRUE(before.components.shares_with(library.components));
  // The component block is now held by two libraries, so this write first copies it: `library`
  // goes on with the private copy and `before` keeps the block holding `x::A` alone.
  ASSERT_TRUE(try_register_component(library, descriptor("x::B"), nullptr, r::type_id<TypeB>()));
  add_exports(library, std::vector<std::string_view>{"Input"});
  ComponentLibrary after = library;
  EXPECT_FALSE(before.components->contains("x::B"));
  EXPECT_TRUE(before.extra_exports->empty());
  EXPECT_TRUE(after.components->contains("x::B"));
  // Sharing is back because `after` was copied following the last write.
  EXPECT_TRUE(after.components.shares_with(library.components));
  EXPECT_THAT(*after.extra_exports, ::testing::ElementsAre("Input"));
}

TEST(ComponentLibrary, ExtraExportsKeepOrderAndDuplicates) {
  ComponentLibrary library;
  add_exports(library, std::vector<std::string_view>{"NavStack", "Input"});
  add_exports(library, std::vector<std::string_view>{"Input"});
  EXPECT_THAT(*library.extra_exports, ::testing::ElementsAre("NavStack", "Input", "Input"));
  ComponentLibrary copy = library;
  // Writes through the copy this time, the reverse of the test above: the original's name lists
  // must stay empty.
  add_safe_area_names(copy);
  EXPECT_THAT(copy.name_lists->safe_area, ::testing::ElementsAre("safeArea", "safeAreaInsets", "keyboardFrame"));
  EXPECT_TRUE(library.name_lists->safe_area.empty());
}

TEST(MergeLibraries, AddsEachLibraryInOrder) {
  ComponentLibrary first = named_library("qel/base");
  ASSERT_TRUE(try_register_component(first, descriptor("x::A"), nullptr, r::type_id<TypeA>()));
  add_exports(first, std::vector<std::string_view>{"Input"});
  ComponentLibrary second = named_library("other");
  ASSERT_TRUE(try_register_component(second, descriptor("y::B"), nullptr, r::type_id<TypeB>()));
  add_exports(second, std::vector<std::string_view>{"Extra"});
  // Goes through `write()` because the other accessors of a `SharedPart` give const access.
  second.fakes.write().push_back({"camera", nullptr, 0});
  // The array elements are copies that share their blocks with `first` and `second`, so a merge
  // that wrote in place would show up in the checks on `first` at the end.
  const ComponentLibrary both[] = {first, second};
  auto merged = try_merge_libraries(both);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->components->size(), 2u);
  EXPECT_THAT(*merged->extra_exports, ::testing::ElementsAre("Input", "Extra"));
  EXPECT_EQ(merged->ui_set_name, "qel/base");
  ASSERT_EQ(merged->fakes->size(), 1u);
  // The libraries given keep what they held.
  EXPECT_EQ(first.components->size(), 1u);
  EXPECT_THAT(*first.extra_exports, ::testing::ElementsAre("Input"));
}

TEST(MergeLibraries, ANameTwoLibrariesHoldIsAClash) {
  struct Case {
    const char* what;
    // A plain function pointer suffices since the lambdas capture nothing. They return void, as
    // `ASSERT_TRUE` requires, and a failure inside one leaves just that lambda.
    void (*second)(ComponentLibrary&);
    std::string message;
  };
  const std::vector<Case> cases = {
      {"the same type",
       [](ComponentLibrary& l) { ASSERT_TRUE(try_register_component(l, descriptor("x::A"), nullptr, r::type_id<TypeA>())); },
       "component `x::A` is registered twice, by two UI sets"},
      {"another type of the name",
       [](ComponentLibrary& l) { ASSERT_TRUE(try_register_component(l, descriptor("x::A"), nullptr, r::type_id<TypeB>())); },
       "two different types named `x::A` are registered (were two versions of one code package built in?), by two UI "
       "sets"},
      {"a fake", [](ComponentLibrary& l) { l.fakes.write().push_back({"gps", nullptr, 0}); },
       "two fakes are named `gps`, by two UI sets"},
      {"a renderer", [](ComponentLibrary& l) { l.gpu_renderers.write().push_back({"gl", nullptr, 0}); },
       "two GPU renderers are named `gl`, by two UI sets"},
  };
  for (const Case& c : cases) {
    ComponentLibrary first = named_library("qel/base");
    // The first library holds one name in each of the three checked tables, and each case repeats
    // exactly one of them, so a single clash decides the message.
    ASSERT_TRUE(try_register_component(first, descriptor("x::A"), nullptr, r::type_id<TypeA>()));
    first.fakes.write().push_back({"gps", nullptr, 0});
    first.gpu_renderers.write().push_back({"gl", nullptr, 0});
    ComponentLibrary second = named_library("other");
    c.second(second);
    const ComponentLibrary both[] = {first, second};
    auto merged = try_merge_libraries(both);
    ASSERT_FALSE(merged) << c.what;
    // Both libraries have names, yet the texts contain no " in `qel/base`": a merge clash ends
    // with ", by two UI sets" instead of the library suffix.
    EXPECT_EQ(merged.error(), c.message) << c.what;
  }
}

}  // namespace
}  // namespace qel_core::components::library
