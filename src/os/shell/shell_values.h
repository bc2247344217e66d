// The file dialogs' option flags under their Windows names.
#pragma once

#include <cstdint>

namespace os::shell {

inline constexpr uint32_t FOS_PICKFOLDERS = 0x20;
inline constexpr uint32_t FOS_FORCEFILESYSTEM = 0x40;
inline constexpr uint32_t FOS_ALLOWMULTISELECT = 0x200;
inline constexpr uint32_t FOS_FILEMUSTEXIST = 0x1000;

}  // namespace os::shell
