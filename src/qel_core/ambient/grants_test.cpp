#include "qel_core/ambient/grants.h"

#include <gtest/gtest.h>

#include <vector>

namespace qel_core::ambient {
namespace {

namespace r = reactive;
using access::SharedGrants;

// A computation reads the runtime's grants whatever its owner, runs again
// when another record is provided and not for the same one; the service
// holds the last record; none provided is everything granted.
TEST(GrantsContext, ComputationsReadTheProvidedGrantsAndFollowANewRecord) {
  r::ReactiveRuntime runtime;
  r::RuntimeScope scope(runtime);
  EXPECT_EQ(use_grants(), nullptr);
  EXPECT_EQ(grants_service(runtime), nullptr);

  access::Capabilities narrow;
  const SharedGrants first = access::share_grants(narrow);
  provide_grants(runtime, first);
  std::vector<SharedGrants> seen;
  r::create_effect(r::NodeKind::Effect, r::make_compute([&seen](r::ValueRef) -> r::Computed {
                     seen.push_back(use_grants());
                     return r::ValueRef();
                   }));
  ASSERT_EQ(seen, (std::vector<SharedGrants>{first}));

  provide_grants(runtime, first);
  EXPECT_EQ(seen.size(), 1u) << "the same record runs nothing again";
  const SharedGrants second = access::share_grants(narrow);
  provide_grants(runtime, second);
  EXPECT_EQ(seen, (std::vector<SharedGrants>{first, second}));
  EXPECT_EQ(grants_service(runtime), second);

  provide_grants(runtime, nullptr);
  ASSERT_EQ(seen.size(), 3u);
  ASSERT_TRUE(seen.back());
  EXPECT_TRUE(access::is_unrestricted(*seen.back()));
  EXPECT_EQ(grants_service(runtime), seen.back());
}

}  // namespace
}  // namespace qel_core::ambient
