/*
 * Drives event queries through a scripted completion behaviour and checks the code each poll
 * returns. The behaviour is process-wide state that applies to queries ended after it is set, so
 * each step sets it first, then calls end, then polls.
 */
#include "os/gfx/query.h"

#include <gtest/gtest.h>

#include "os/gfx/gfx_values.h"

namespace os::gfx {
namespace {

class QueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::testing::clear_faults();
    testing::set_query_behaviour({});
    device_ = *create_device(DriverType::hardware, 0);
  }
  void TearDown() override {
    // Runs even when an ASSERT left the test early, so a never-completing behaviour can't leak
    // into later tests.
    testing::set_query_behaviour({});
    os::testing::clear_faults();
  }
  Ref<Device> device_;
};

TEST_F(QueryTest, ASettableNumberOfPollsPassBeforeTheQueryIsDone) {
  auto query = *create_event_query(*device_);
  EXPECT_EQ(query->get_data(true), DXGI_ERROR_INVALID_CALL) << "before end";
  testing::set_query_behaviour({.pending_polls = 3});
  query->end();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(query->get_data(true), S_FALSE) << i;
  EXPECT_EQ(query->get_data(true), S_OK);
  EXPECT_EQ(query->get_data(false), S_OK) << "and stays done";
  // Ending again starts the polls over, with the behaviour set now.
  testing::set_query_behaviour({.pending_polls = 1, .result = E_OUTOFMEMORY});
  query->end();
  EXPECT_EQ(query->get_data(false), S_FALSE);
  EXPECT_EQ(query->get_data(false), E_OUTOFMEMORY);
  testing::set_query_behaviour({.never_completes = true});
  query->end();
  // ASSERT stops at the first wrong answer instead of reporting up to 100 failures.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(query->get_data(true), S_FALSE);
  testing::set_query_behaviour({});
  query->end();
  EXPECT_EQ(query->get_data(true), S_OK) << "the default is done at the first poll";
}

TEST_F(QueryTest, CreationFaultsAndDeviceLoss) {
  // Armed for one failure: the next creation uses it up, so the one after succeeds.
  os::testing::fail_next(kFaultCreateQuery, 1, static_cast<uint32_t>(E_FAIL.value));
  EXPECT_EQ(create_event_query(*device_).error().hr, E_FAIL);
  auto query = *create_event_query(*device_);
  // Ended before the loss, so DXGI_ERROR_INVALID_CALL for a query never ended can't be the answer
  // below.
  query->end();
  testing::lose_device();
  EXPECT_EQ(query->get_data(true), DXGI_ERROR_DEVICE_REMOVED);
  EXPECT_EQ(create_event_query(*device_).error().hr, DXGI_ERROR_DEVICE_REMOVED);
}

}  // namespace
}  // namespace os::gfx
