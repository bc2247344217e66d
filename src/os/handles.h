// The handle types of the operating-system layer.
//
// Each kind is its own 64-bit value type, so a window handle cannot be passed
// where a menu is expected; 0 is the null handle of every kind. Handles made
// by a HandleTable (os/handle_table.h) carry the slot's generation in their
// upper 32 bits and the slot's index plus one in the lower 32, so a handle
// whose object was destroyed never names the object that reuses its slot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace os {

template <class Tag>
struct Handle {
  uint64_t value = 0;
  explicit operator bool() const { return value != 0; }
  friend bool operator==(const Handle&, const Handle&) = default;
};

struct HwndTag;
struct HmenuTag;
struct HiconTag;
struct HcursorTag;
struct HimcTag;
struct HmonitorTag;
struct HhookTag;
struct HklTag;
struct HdcTag;
struct WaitHandleTag;

using Hwnd = Handle<HwndTag>;
using Hmenu = Handle<HmenuTag>;
using Hicon = Handle<HiconTag>;
using Hcursor = Handle<HcursorTag>;
using Himc = Handle<HimcTag>;
using Hmonitor = Handle<HmonitorTag>;
using Hhook = Handle<HhookTag>;
// A keyboard layout: its language identifier in both words (0x04090409 US).
using Hkl = Handle<HklTag>;
// A device context (a window's: os/window).
using Hdc = Handle<HdcTag>;
using WaitHandle = Handle<WaitHandleTag>;

constexpr uint64_t make_handle_value(uint32_t index, uint32_t generation) {
  return (uint64_t{generation} << 32) | (uint64_t{index} + 1);
}
constexpr uint32_t handle_index(uint64_t value) { return static_cast<uint32_t>(value & 0xFFFF'FFFFu) - 1; }
constexpr uint32_t handle_generation(uint64_t value) { return static_cast<uint32_t>(value >> 32); }

}  // namespace os

template <class Tag>
struct std::hash<os::Handle<Tag>> {
  size_t operator()(const os::Handle<Tag>& h) const noexcept { return std::hash<uint64_t>{}(h.value); }
};
