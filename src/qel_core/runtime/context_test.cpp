/*
 * Checks what a thread reads from its context slot before and after an install, and how
 * app_context turns grants into file roots. The slot tests run their bodies on fresh threads,
 * because a slot lives as long as its thread and one left by another test would change the result.
 * The confinement test needs no slot: it calls app_context directly on real folders under the temp
 * directory.
 */
#include "qel_core/runtime/context.h"

#include <unistd.h>

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "testing/capturing_logger.h"

namespace qel_core::runtime {
namespace {

// Runs `body` on a thread of its own, whose slot starts unmade.
template <class F>
void on_new_thread(F body) {
  // Joins before returning, so the body has finished and its thread's slot is gone when the caller
  // goes on.
  std::thread(std::move(body)).join();
}

TEST(RuntimeContextSlot, AThreadWithNoContextInstalledIsGrantedNothingAndItsReaderIsLogged) {
  // Stands outside the thread so that its lines can be read after the join.
  qel_testing::CapturingLogger log;
  on_new_thread([] {
    const RuntimeContext context = current_context();
    ASSERT_NE(context.grants, nullptr);
    EXPECT_FALSE(access::is_unrestricted(*context.grants));
    EXPECT_EQ(context.grants->main, access::deny_all_capabilities());
    EXPECT_FALSE(context.grants->second.has_value());
    ASSERT_NE(context.read_roots, nullptr);
    EXPECT_EQ(*context.read_roots, access::ReadRoots{});
    EXPECT_TRUE(std::holds_alternative<std::monostate>(context.assets.base));
    EXPECT_FALSE(context.assets.files_confined);
    EXPECT_EQ(context.web, nullptr);
    (void)current_context();  // logged once per thread
  });
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_TRUE(log.lines[0].starts_with("WARN qel_core::runtime: ")) << log.lines[0];
  // `caller` is a default argument, so it takes the place of the call in this file, not one inside
  // context.cpp.
  EXPECT_NE(log.lines[0].find("context_test.cpp:"), std::string::npos) << "names the caller: " << log.lines[0];
  EXPECT_TRUE(log.lines[0].ends_with("read the runtime context of a thread that has none installed: nothing is granted"))
      << log.lines[0];
}

TEST(RuntimeContextSlot, TheStartInstallsTheAppsContextAndALaterOneReplacesIt) {
  on_new_thread([] {
    auto first = access::share_grants(access::deny_all_capabilities());
    init_context_slot(app_context("/apps/one/assets", first, {}));
    RuntimeContext read = current_context();
    EXPECT_EQ(read.grants, first) << "the grants are shared, not copied";
    ASSERT_TRUE(std::holds_alternative<style::AssetBase::Roots>(read.assets.base));
    EXPECT_EQ(std::get<style::AssetBase::Roots>(read.assets.base).folders,
              std::vector<std::string>{"/apps/one/assets"});

    init_context_slot();  // a reader's use keeps what is there
    EXPECT_EQ(current_context().grants, first);

    auto second = access::share_grants(access::allow_all_capabilities());
    // Three owners hold the first grants: `first`, the copy in `read` and the slot. The first two
    // let go here, so the weak pointer expires just when the slot drops its context.
    std::weak_ptr<const access::GrantScope> old = first;
    first.reset();
    read = {};
    init_context_slot(app_context("", second, {}));
    EXPECT_TRUE(old.expired()) << "the replaced context is dropped";
    read = current_context();
    EXPECT_EQ(read.grants, second);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(read.assets.base));
  });
  // Another thread has a slot of its own.
  on_new_thread([] { EXPECT_FALSE(access::is_unrestricted(*current_context().grants)); });
}

TEST(RuntimeContextSlot, TheAppsContextConfinesLocalFilesToTheNarrowerReadRoots) {
  // The process id keeps runs at the same time apart; the path is resolved so that a symlink in it
  // cannot make the expected roots differ.
  const std::filesystem::path base = std::filesystem::canonical(std::filesystem::temp_directory_path()) /
                                     ("qel-runtime-context-" + std::to_string(::getpid()));
  std::filesystem::create_directories(base / "pictures");
  std::filesystem::create_directories(base / "package");
  const std::string pictures = (base / "pictures").string(), package = (base / "package").string();
  access::Capabilities manifest = access::deny_all_capabilities();
  manifest.fs_read = {pictures};
  access::Capabilities narrower = access::deny_all_capabilities();
  narrower.fs_read = {package};
  struct Case {
    const char* name;
    access::SharedGrants grants;
    bool confined;
    std::vector<std::string> file_roots;
  } cases[] = {
      {"no grants: everything", nullptr, false, {}},
      {"the grants that allow everything", access::share_grants(access::allow_all_capabilities()), false, {}},
      {"the manifest's roots", access::share_grants(manifest), true, {pictures}},
      {"the package's roots narrow them", access::share_grants(manifest, narrower), true, {package}},
  };
  for (const Case& c : cases) {
    const RuntimeContext context = app_context("/a", c.grants, {});
    EXPECT_EQ(context.assets.files_confined, c.confined) << c.name;
    EXPECT_EQ(context.assets.file_roots, c.file_roots) << c.name;
    ASSERT_NE(context.grants, nullptr) << c.name;
    // With null grants app_context makes its own set, so there is no pointer to compare.
    if (c.grants) EXPECT_EQ(context.grants, c.grants) << c.name;
    EXPECT_EQ(access::is_unrestricted(*context.grants), !c.confined) << c.name;
    // Stays at the manifest's folder in the package case too: the narrowing shows in file_roots,
    // not here.
    EXPECT_EQ(context.read_roots->manifest, c.confined ? std::vector<std::string>{pictures} : std::vector<std::string>{})
        << c.name;
  }
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace qel_core::runtime
