// The Windows numbers of drag and drop: the effects a source allows and a
// target answers, the one medium data objects hand out, the ALT key state
// (the other key states are os/window's MK_* flags) and the codes.
#pragma once

#include <cstdint>

#include "os/status.h"

namespace os::dragdrop {

inline constexpr uint32_t DROPEFFECT_NONE = 0;
inline constexpr uint32_t DROPEFFECT_COPY = 1;
inline constexpr uint32_t DROPEFFECT_MOVE = 2;
inline constexpr uint32_t DROPEFFECT_LINK = 4;

// The medium: a block of memory.
inline constexpr uint32_t TYMED_HGLOBAL = 1;

// The key state of a drag has an ALT bit, which mouse messages lack.
inline constexpr uint32_t MK_ALT = 0x0020;

// A data object does not offer the format on the medium asked for.
inline constexpr HResult DV_E_FORMATETC{static_cast<int32_t>(0x80040064u)};
inline constexpr HResult DRAGDROP_E_NOTREGISTERED{static_cast<int32_t>(0x80040100u)};
inline constexpr HResult DRAGDROP_E_ALREADYREGISTERED{static_cast<int32_t>(0x80040101u)};
inline constexpr HResult DRAGDROP_E_INVALIDHWND{static_cast<int32_t>(0x80040102u)};

}  // namespace os::dragdrop
