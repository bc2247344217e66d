// The surface's shader device: asked for once by the first shader view (or
// custom page transition), answered through a one-shot channel. The answer
// is a device kind byte; 2 means there is no shader device, which is what
// this platform always answers. When the answer is published the window is
// woken (MSG_WAKE_SURFACE), and the surface's event handling polls it: the
// link settles, the shader views learn the device, and the engine is told
// once (EngineEvent 44) when there is none.
#pragma once

#include <cstdint>

#include "qel_platform_windows/surface/surface.h"

namespace qel_platform_windows::surface {

inline constexpr std::uint8_t kNoShaderDevice = 2;
// The delay before a poll that met a busy view table tries again.
inline constexpr std::uint32_t kShaderRetryMs = 16;
inline constexpr std::string_view kWindowLogTarget = "qel_platform_windows::window";
inline constexpr std::string_view kCannotNotify = "shader: cannot notify the window of its device: {}";
// The error reported when the failed notification left no error code.
inline constexpr std::int32_t kNotifyFailedWithoutCode = 0x535F4F4B;

// Asks for the device once and answers none until the link settles; then
// every call answers the same device record (none when the surface has no
// device). The window is woken with MSG_WAKE_SURFACE (wParam 0); when its
// queue is full the wake is sent instead (wParam 1). When neither reaches
// the window the link goes back to not asked, so that the next call asks
// again.
SharedShaderDevice shader_device(Surface& surface);

// The device of a settled link, without asking for one: none before the
// link settles, and when the surface has no device.
SharedShaderDevice settled_shader_device(Surface& surface);

// The answering side: sends `kind` and then sets the published flag. Any
// thread may call it; a link that is not pending takes nothing.
void publish_shader_device(const std::shared_ptr<std::atomic<bool>>& published, qel_util::Sender<std::uint8_t>& answer,
                           std::uint8_t kind);

// Takes a published answer (see the file comment). A poll before the answer
// is published, after the link settled, or while a retry is armed changes
// nothing.
void poll_shader_device(Surface& surface);

}  // namespace qel_platform_windows::surface
