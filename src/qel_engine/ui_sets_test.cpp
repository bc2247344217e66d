// The UI set merge: the order of the merged tables, the sharing of lists
// that only one set fills, and the stop on a name two sets register.
#include "qel_engine/ui_sets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel_engine::ui_sets {
namespace {

namespace components = qel_core::components;

using Named = std::vector<NamedEntry>;

// The entries carry a null payload, since these tests compare names only.
Named named(std::initializer_list<const char*> names) {
  Named list;
  for (const char* n : names) list.push_back({n, nullptr});
  return list;
}

std::vector<std::string> names_of(const Named& list) {
  std::vector<std::string> out;
  for (const NamedEntry& e : list) out.push_back(e.name);
  return out;
}

// A set's component with a factory (a type without one makes no instances).
void add_component(UiSet& set, const char* name, uint64_t id) {
  // The factory answers a null object; what counts here is that one is set. `id` fills the second
  // half of the type id, so equal ids under one name mean the same type and different ids mean two
  // types.
  library::register_entry(set.library, components::ComponentEntry{{0, id}, name, nullptr, [] {
                            return std::unique_ptr<components::ComponentObject>();
                          }});
}

// `fill` works on the set while it is still mutable; the return converts it to a pointer to const,
// the form the merge takes.
SharedUiSet set_with(std::function<void(UiSet&)> fill) {
  auto set = std::make_shared<UiSet>();
  fill(*set);
  return set;
}

TEST(UiSetMerge, TablesKeepSetOrderAndShareAListOnlyOneSetFills) {
  std::vector<std::string> calls;
  auto hooks_of = [&](std::string tag) {
    // The hook copies `tag`, which ends with this call, but refers to `calls`, which must outlive
    // every run of the hook.
    return std::make_shared<const std::vector<StartHook>>(std::vector<StartHook>{[&calls, tag] { calls.push_back(tag); }});
  };
  // Kept outside the set so that the merged list can later be compared with this very one for
  // sharing.
  library::ComponentLibrary with_renderers;
  with_renderers.gpu_renderers.write() = named({"gl"});
  const UiSetList process = {set_with([&](UiSet& s) {
    s.library.fakes.write() = named({"camera"});
    s.start_hooks = hooks_of("process");
    add_component(s, "a.Button", 1);
  })};
  const UiSetList setup = {set_with([&](UiSet& s) {
                             // The assignment replaces the whole library, so it has to come before
                             // the fakes are written. Writing the fakes leaves the renderer list
                             // shared with `with_renderers`.
                             s.library = with_renderers;
                             s.library.fakes.write() = named({"clock", "sensor"});
                             s.start_hooks = hooks_of("setup");
                           }),
                           nullptr};
  auto library = std::make_shared<const std::vector<components::ComponentEntry>>(
      std::vector{components::ComponentEntry{{0, 9}, "base.Link", nullptr, nullptr}});
  // Both pointers now hold one table, so a merge that changed it in place would show up in
  // `library`.
  components::ComponentEntries registry = library;

  MergedTables merged = merge(process, setup, registry);

  // The process set's "camera" comes before the setup's two names, and the null set at the end of
  // `setup` adds nothing.
  EXPECT_EQ(names_of(*merged.library.fakes), (std::vector<std::string>{"camera", "clock", "sensor"}));
  EXPECT_TRUE(merged.library.gpu_renderers.shares_with(with_renderers.gpu_renderers))
      << "one set's list is taken by reference";
  // One entry was held and one added; the held one keeps its place at the front.
  ASSERT_EQ(registry->size(), 2u);
  EXPECT_EQ((*registry)[0].type_name, "base.Link");
  EXPECT_EQ((*registry)[1].type_name, "a.Button");
  EXPECT_EQ(library->size(), 1u) << "the shared library table is copied, not changed";
  // The merge only collects hooks. Running them here, list by list, turns their order into the
  // tags in `calls`.
  for (const auto& list : merged.start_hooks) {
    for (const StartHook& hook : *list) hook();
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"process", "setup"}));

  components::ComponentEntries untouched = library;
  (void)merge({}, setup, untouched);
  // This compares the pointers, not the tables: an equal copy would fail. The setup's set has no
  // components, so the registry must come back as the same object.
  EXPECT_EQ(untouched, library) << "no component added: the registry stays shared";
}

// The first of the three sets has no provider, so the expected one is the first that is filled in,
// not whatever the first set holds.
TEST(UiSetMerge, TheFirstThemeProviderIsKept) {
  auto first_tokens = std::make_shared<const qel_core::tokens::Tokens>();
  auto second_tokens = std::make_shared<const qel_core::tokens::Tokens>();
  auto provider = [](std::shared_ptr<const qel_core::tokens::Tokens> tokens) -> ThemeProvider {
    return [tokens](std::optional<std::string_view>) -> std::expected<qel_core::tokens::ProvidedTheme, std::string> {
      return qel_core::tokens::ProvidedTheme{tokens, {}};
    };
  };
  const UiSetList sets = {set_with([](UiSet&) {}),
                          set_with([&](UiSet& s) { s.library.theme_provider = provider(first_tokens); }),
                          set_with([&](UiSet& s) { s.library.theme_provider = provider(second_tokens); })};
  components::ComponentEntries registry;
  MergedTables merged = merge({}, sets, registry);
  ASSERT_TRUE(merged.library.theme_provider);
  // Both token objects are default-made, so only their addresses tell which provider answered.
  EXPECT_EQ(merged.library.theme_provider(std::nullopt)->tokens, first_tokens);
}

// Names clash only within one table: here the fakes and the renderers each hold "shared" once, and
// the merge returns normally.
TEST(UiSetMerge, AFakeAndARendererMayShareAName) {
  const UiSetList sets = {set_with([](UiSet& s) { s.library.fakes.write() = named({"shared"}); }),
                          set_with([](UiSet& s) { s.library.gpu_renderers.write() = named({"shared"}); })};
  components::ComponentEntries registry;
  MergedTables merged = merge({}, sets, registry);
  EXPECT_EQ(names_of(*merged.library.fakes), std::vector<std::string>{"shared"});
  EXPECT_EQ(names_of(*merged.library.gpu_renderers), std::vector<std::string>{"shared"});
}

TEST(UiSetMergeDeathTest, ANameTwoSetsRegisterStopsTheThread) {
  // In this style the child process runs the test binary anew up to the death statement, instead
  // of going on from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // `process` and `setup` each fill one set, merged in that order. `message` is matched as a
  // regular expression, hence the escaped parentheses and question mark in one of the cases.
  struct Case {
    const char* what;
    std::function<void(UiSet&)> process;
    std::function<void(UiSet&)> setup;
    const char* message;
  };
  // The component cases differ by id: "ui.Slider" as 3 and 3 is one type registered twice, as 3
  // and 4 two types under one name. In the last case the process set is empty and the clash is
  // with the registry's own "base.Link", which has the same id 9.
  const Case cases[] = {
      {"fake", [](UiSet& s) { s.library.fakes.write() = named({"camera", "gps"}); },
       [](UiSet& s) { s.library.fakes.write() = named({"gps"}); }, "two fakes are named `gps`, by two UI sets"},
      {"renderer", [](UiSet& s) { s.library.gpu_renderers.write() = named({"gl"}); },
       [](UiSet& s) { s.library.gpu_renderers.write() = named({"gl"}); },
       "two GPU renderers are named `gl`, by two UI sets"},
      {"same type", [](UiSet& s) { add_component(s, "ui.Slider", 3); },
       [](UiSet& s) { add_component(s, "ui.Slider", 3); }, "component `ui.Slider` is registered twice, by two UI sets"},
      {"two types", [](UiSet& s) { add_component(s, "ui.Slider", 3); },
       [](UiSet& s) { add_component(s, "ui.Slider", 4); },
       "two different types named `ui.Slider` are registered \\(were two versions of one code package built "
       "in\\?\\), by two UI sets"},
      {"a set's type the engine's libraries hold", [](UiSet&) {}, [](UiSet& s) { add_component(s, "base.Link", 9); },
       "component `base.Link` is registered twice, by two UI sets"},
  };
  for (const Case& c : cases) {
    // All cases share one assertion, so the trace names the one that failed.
    SCOPED_TRACE(c.what);
    const UiSetList process = {set_with(c.process)};
    const UiSetList setup = {set_with(c.setup)};
    // The statement runs in a child process, so the stop ends only that child and the loop goes
    // on. The registry is built inside it, giving each case a fresh table; a merge that returned
    // would fail the check.
    EXPECT_DEATH(
        {
          components::ComponentEntries registry = std::make_shared<const std::vector<components::ComponentEntry>>(
              std::vector{components::ComponentEntry{{0, 9}, "base.Link", nullptr, nullptr}});
          (void)merge(process, setup, registry);
        },
        c.message);
  }
}

}  // namespace
}  // namespace qel_engine::ui_sets
