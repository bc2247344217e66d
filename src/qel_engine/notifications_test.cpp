/*
 * Pins the derived registry keys to fixed values, then checks the GUID form over several
 * identities, the empty one included. The fixed values guard the hash, the seed and the byte
 * layout together, since a change in one of them alters the digits.
 */
#include "qel_engine/notifications.h"

#include <gtest/gtest.h>

namespace qel_engine::notifications {
namespace {

TEST(NotificationKeys, ActivatorClassIdIsAVersion4GuidOfTheIdentityHash) {
  // Expected values computed independently from the 128-bit FNV-1a
  // definition (whose hash of "a" is d228cb696f1a8caf78912b704e4a8964).
  EXPECT_EQ(activator_clsid_key("dev.qel.hello"), "Software\\Classes\\CLSID\\{6ED410F3-5D20-40F3-A70F-C7FF5302C360}");
  EXPECT_EQ(activator_clsid_key(""), "Software\\Classes\\CLSID\\{3B8B7BBC-C012-48F6-9ED4-200752BE476B}");
  EXPECT_EQ(app_user_model_id_key("dev.qel.hello"), "Software\\Classes\\AppUserModelId\\dev.qel.hello");
}

TEST(NotificationKeys, EveryClassIdIsARegistryFormVersion4Guid) {
  for (std::string_view identity : {"", "a", "dev.qel.hello", "x.y.z.with.a.long.identity"}) {
    SCOPED_TRACE(identity);
    const std::string id = activator_clsid(identity);
    ASSERT_EQ(id.size(), 38u);
    EXPECT_EQ(id.front(), '{');
    EXPECT_EQ(id.back(), '}');
    // The brace is at 0, eight digits and a hyphen fill 1 to 9, four digits and a hyphen 10 to 14;
    // the fourth group then starts at 20.
    EXPECT_EQ(id[15], '4') << "the third group opens with the version";
    EXPECT_NE(std::string_view("89AB").find(id[20]), std::string_view::npos) << "the fourth opens with the variant";
    EXPECT_EQ(activator_clsid_key(identity), "Software\\Classes\\CLSID\\" + id);
  }
}

}  // namespace
}  // namespace qel_engine::notifications
