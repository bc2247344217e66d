// Images: what a device context draws into and draws from. An image is a
// bitmap (pixels), a command list (recorded drawing) or an effect's output
// (pixels computed when drawn).
#pragma once

#include "os/gfx/device.h"
#include "os/ref.h"

namespace os::draw {

class Image : public RefCounted {
 public:
  enum class Kind { bitmap, command_list, effect };
  Kind kind() const { return kind_; }
  gfx::Device& device() const { return *device_; }

 protected:
  Image(Kind kind, Ref<gfx::Device> device) : kind_(kind), device_(std::move(device)) {}

 private:
  Kind kind_;
  Ref<gfx::Device> device_;
};

}  // namespace os::draw
