/*
 * Names the byte values that tell the script's element kinds apart, so that code can compare a
 * received byte with a name instead of a bare number.
 */
#pragma once

#include <cstdint>

// The script's element kind bytes, as CreateElement carries them (0 to 22).
// The core's own node kinds are numbered apart (core::NodeKind).
namespace qel_core::element_kind {

// The script sends these numbers, so a changed value would make the same byte mean another
// element. The values run without gaps.
inline constexpr std::uint8_t kView = 0;
inline constexpr std::uint8_t kText = 1;
inline constexpr std::uint8_t kImage = 2;
inline constexpr std::uint8_t kScroll = 3;
inline constexpr std::uint8_t kList = 4;
inline constexpr std::uint8_t kCell = 5;
inline constexpr std::uint8_t kInput = 6;
inline constexpr std::uint8_t kStack = 7;
inline constexpr std::uint8_t kScreen = 8;
inline constexpr std::uint8_t kModal = 9;
inline constexpr std::uint8_t kHeaderItem = 10;
inline constexpr std::uint8_t kInputAccessory = 11;
inline constexpr std::uint8_t kCanvas = 12;
inline constexpr std::uint8_t kWebView = 13;
inline constexpr std::uint8_t kVideo = 14;
inline constexpr std::uint8_t kNative = 15;
inline constexpr std::uint8_t kOverlay = 16;
inline constexpr std::uint8_t kShader = 17;
inline constexpr std::uint8_t kShaderEffect = 18;
inline constexpr std::uint8_t kShaderTransition = 19;
inline constexpr std::uint8_t kScreenEffect = 20;
inline constexpr std::uint8_t kScreenTransition = 21;
// The highest kind; a new one after it also widens the range stated at the top.
inline constexpr std::uint8_t kGpuView = 22;

}  // namespace qel_core::element_kind
