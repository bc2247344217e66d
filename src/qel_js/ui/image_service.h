// The `Image` value of `qel` (its sub-module `qel/image`): `getSize(src)`
// asks the platform for an image's size in pixels without showing it.
//
// `src` is a URL text or an imported image (its `url`). The call queues
// the ImageInfo command {id, uri} to the root and returns a promise that
// the core settles under the same id once the platform answered (or the
// source was refused): {width, height}, or a rejection with the answer's
// error. A `src` of any other kind rejects at once with the TypeError
// "Image.getSize: `src`: expected a URL or an imported image, got {}".
#pragma once

#include "quickjs.h"

namespace qel_js::inline ui::image_service {

inline constexpr const char* kSourceShape = "Image.getSize: `src`: expected a URL or an imported image, got {}";

JSValue get_size(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
// The getter of the `Image` value export.
JSValue image_value(JSContext* ctx);

}  // namespace qel_js::ui::image_service
