/*
 * Checks the order in which a HostRequest drops its shared parts, and that dropping one request
 * leaves parts held elsewhere alone.
 */
#include "qel_core/executor/host_request.h"

#include <gtest/gtest.h>

namespace qel_core::element::host_request {
namespace {

// A shared handle that notes when its last reference goes.
SharedHandle noting(std::vector<std::string>& log, std::string name) {
  // The deleter keeps a reference to the log, so the log must outlive the handle.
  return SharedHandle(new int(0), [&log, name](const void* p) {
    log.push_back(name);
    delete static_cast<const int*>(p);
  });
}

TEST(HostRequest, ReleasesSharedPartsInTheFixedOrder) {
  std::vector<std::string> log;
  {
    HostRequest r;
    // Filled in a different order from the expected one, so the log reflects the release and not
    // the assignment. The empty dynamic[1] logs nothing.
    r.extra_dynamic = noting(log, "extra");
    r.dynamic[2] = noting(log, "dynamic2");
    r.dynamic[0] = noting(log, "dynamic0");
    r.engine = noting(log, "engine");
  }
  EXPECT_EQ(log, (std::vector<std::string>{"engine", "dynamic0", "dynamic2", "extra"}));
}

TEST(HostRequest, SharedIdSetOutlivesOneHolder) {
  auto ids = qel_util::Rc<IdSet>::make();
  ids->ids.insert(3);
  HostRequest keep;
  keep.ids = ids;
  {
    HostRequest gone;
    gone.ids = ids;
    gone.arguments = std::vector<std::string>{"a", "b"};
    EXPECT_EQ(ids.use_count(), 3u);
  }
  EXPECT_EQ(ids.use_count(), 2u);
  EXPECT_TRUE(keep.ids->ids.contains(3));
}

TEST(HostRequest, EmptyRecordReleasesCleanly) {
  HostRequest r;
  r.texts[1] = "only a text";
  // Both records run their release at the end of the test, including the moved-from one.
  HostRequest moved(std::move(r));
  EXPECT_EQ(moved.texts[1], "only a text");
}

}  // namespace
}  // namespace qel_core::element::host_request
