// The notification setting's values under their Windows names, and the
// code of a toast document that cannot be loaded.
#pragma once

#include <cstdint>

#include "os/status.h"

namespace os::notify {

// What Notifier::setting answers.
inline constexpr uint32_t NotificationSetting_Enabled = 0;
inline constexpr uint32_t NotificationSetting_DisabledForApplication = 1;
inline constexpr uint32_t NotificationSetting_DisabledForUser = 2;
inline constexpr uint32_t NotificationSetting_DisabledByGroupPolicy = 3;

// The XML document loader's failure for a document it cannot take (0xC00CE556,
// as the system's loader answers for markup it cannot parse); also a
// document whose root is not <toast>.
inline constexpr HResult kToastDocumentInvalid{static_cast<int32_t>(0xC00CE556u)};

}  // namespace os::notify
