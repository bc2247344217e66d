/*
 * Checks the class registry with hand-made descriptions: what one registration pulls in, which
 * clashes stop the thread, and the order of the sorted list. `make` supplies a class whose
 * identity is just a type name and a number, so a test can vary the two separately.
 */
#include "qel_core/services/class_registry.h"

#include <gtest/gtest.h>

namespace qel_core::services {
namespace {

// Two calls with the same `id` describe the same class to the registry, even though they return
// different objects.
ServiceClassRef make(std::string name, std::string type, std::uint64_t id, std::vector<ServiceMethod> methods = {}) {
  auto c = std::make_shared<ServiceClass>();
  c->script_name = std::move(name);
  c->identity = [type, id] { return TypeIdentity{type, {id, 0}}; };
  c->methods = std::move(methods);
  return c;
}

TEST(ClassRegistry, RegistersOnceWithTheReturnedClassesInMethodOrder) {
  ClassRegistry r;
  r.current_module = "fs";
  const ServiceClassRef stats = make("Stats", "fs::Stats", 2);
  const ServiceClassRef dirent = make("Dirent", "fs::Dirent", 3);
  ServiceMethod stat{"stat", {{"string", std::string("path")}}, 0, [=] { return std::vector{stats}; }};
  ServiceMethod read{"readdir", {}, 0, [=] { return std::vector{dirent, stats}; }};
  const ServiceClassRef handle = make("FileHandle", "fs::FileHandle", 1, {stat, read});
  register_class(r, handle);
  // Three and not four: `stat` and `readdir` both hand out `Stats`, and the second meeting finds
  // it registered.
  ASSERT_EQ(r.classes->size(), 3u);
  const ClassRecord& record = r.classes->at({std::string("fs"), "FileHandle"});
  EXPECT_EQ(record.type_name, "fs::FileHandle");
  ASSERT_EQ(record.methods.size(), 2u);
  EXPECT_FALSE(record.methods[0].params[0].name) << "the registry's parameter names start empty";
  EXPECT_TRUE(r.classes->contains({std::string("fs"), "Dirent"}));
  // The same class again changes nothing, not even the table.
  const auto before = r.classes;
  register_class(r, make("FileHandle", "fs::FileHandle", 1));
  EXPECT_EQ(r.classes, before);
  // Under another module the name is free.
  r.current_module = "net";
  register_class(r, make("FileHandle", "net::FileHandle", 9));
  EXPECT_EQ(r.classes->size(), 4u);
}

TEST(ClassRegistry, ClashesStopTheThreadWithTheirMessage) {
  struct Case {
    const char* name;
    const char* type;
    std::uint64_t id;
    bool in_module;
    const char* message;
  };
  // Each case meets a registry that already holds `fs::Stats` with id 2. The first row changes the
  // type name and the second only the id, which selects between the two messages; the last has no
  // module, so its message lacks the "in `fs`" part.
  const Case cases[] = {
      {"Stats", "fs::OtherStats", 5, true,
       "classes `fs::Stats` and `fs::OtherStats` are both named `Stats` in `fs`: rename one"},
      {"Stats", "fs::Stats", 6, true, "class `fs::Stats` is registered twice in `fs`"},
      {"path", "fs::Path", 7, true, "class `fs::Path` is named `path` like a module or a component in `fs`: rename one"},
      {"Button", "ui::Button", 8, false,
       "class `ui::Button` is named `Button` like a module or a component: rename one"},
  };
  for (const Case& c : cases) {
    // The block runs in a child process, so each case starts from a fresh registry and the stop
    // does not end the test run.
    EXPECT_DEATH(
        {
          ClassRegistry r;
          r.current_module = "fs";
          r.modules.insert("path");
          r.components.insert("Button");
          register_class(r, make("Stats", "fs::Stats", 2));
          if (!c.in_module) r.current_module.reset();
          register_class(r, make(c.name, c.type, c.id));
        },
        c.message);
  }
}

// Names in byte order: upper case before lower case, a prefix before the
// longer name; equal names (under two modules) keep the table's order.
TEST(ClassRegistry, ClassesByNameSortTheScriptNamesByTheirBytes) {
  ClassRegistry r;
  EXPECT_TRUE(classes_by_name(r).empty());
  r.current_module = "b";
  std::uint64_t id = 1;
  for (const char* name : {"stats", "Stats", "Stat", "Émoji", "Dirent"})
    register_class(r, make(name, std::string("b::") + name, id++));
  r.current_module = "a";
  register_class(r, make("Stats", "a::Stats", 77));
  std::vector<std::string> order;
  // Type names are collected because the script name alone could not tell the two `Stats` apart.
  for (const ServiceClassRef& c : classes_by_name(r)) order.push_back(c->identity().type_name);
  // The table sorts by module first, so `a::Stats` precedes `b::Stats`. "É" starts with the byte
  // 0xC3, which is above every ASCII letter only when bytes compare as unsigned.
  EXPECT_EQ(order, (std::vector<std::string>{"b::Dirent", "b::Stat", "a::Stats", "b::Stats", "b::stats", "b::Émoji"}));
}

}  // namespace
}  // namespace qel_core::services
