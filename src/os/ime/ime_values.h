// The Windows numbers of the input method: composition string parts,
// notification actions, association flags, context display bits, errors,
// attributes and window styles. The messages themselves (WM_IME_*) are the
// window system's (os/window/window_values.h).
#pragma once

#include <cstdint>

namespace os::ime {

// Which parts of the composition changed (lParam of WM_IME_COMPOSITION),
// and the index of get_composition_string.
inline constexpr uint32_t GCS_COMPSTR = 0x0008;
inline constexpr uint32_t GCS_COMPATTR = 0x0010;
inline constexpr uint32_t GCS_CURSORPOS = 0x0080;
inline constexpr uint32_t GCS_RESULTSTR = 0x0800;

// notify's action and its values.
inline constexpr uint32_t NI_COMPOSITIONSTR = 0x0015;
inline constexpr uint32_t CPS_COMPLETE = 0x0001;
inline constexpr uint32_t CPS_CANCEL = 0x0004;

// associate_context_ex flags.
inline constexpr uint32_t IACE_CHILDREN = 0x0001;
inline constexpr uint32_t IACE_DEFAULT = 0x0010;

// lParam of WM_IME_SETCONTEXT: the input method may show all its windows.
inline constexpr int64_t ISC_SHOWUIALL = 0xC000'000F;
// The input method draws the composition itself; cleared, the window does.
inline constexpr int64_t ISC_SHOWUICOMPOSITIONWINDOW = 0x8000'0000;

inline constexpr int32_t IMM_ERROR_NODATA = -1;
inline constexpr int32_t IMM_ERROR_GENERAL = -2;

// The attribute of each composition unit (GCS_COMPATTR).
inline constexpr uint8_t ATTR_INPUT = 0x00;

// CompositionForm and CandidateForm styles.
inline constexpr uint32_t CFS_DEFAULT = 0x0000;
inline constexpr uint32_t CFS_RECT = 0x0001;
inline constexpr uint32_t CFS_POINT = 0x0002;
inline constexpr uint32_t CFS_FORCE_POSITION = 0x0020;
inline constexpr uint32_t CFS_CANDIDATEPOS = 0x0040;
inline constexpr uint32_t CFS_EXCLUDE = 0x0080;

}  // namespace os::ime
