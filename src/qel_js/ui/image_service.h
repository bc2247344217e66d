// The `Image` value of `qel` (its sub-module `qel/image`): `getSize(src)`
// asks the platform for an image's size without showing it, `prefetch(src)`
// loads it into the image caches.
//
// `src` is a URL text or an imported image ({url, size?, scales?}). For an
// imported `asset:/` image the binding picks the density variant that suits
// the display's pixel ratio and queues the ImageInfo command {id, uri} of
// that variant to the root; the core checks the source against the media
// grant (a refusal rejects with `code` ERR_ACCESS_DENIED, `permission` and
// `resource`) and settles the call under the same id once the platform
// answered. `getSize` resolves with {width, height}: the size the image
// declares when it declares one, else the loaded pixels divided by the
// variant's scale (rounded half away from zero). `prefetch` resolves with
// undefined. A `blob:` URL text the script made is answered at once from
// its bytes' header (getSize) or at once (prefetch), with no load.
// A `src` of any other kind rejects with the TypeError
// "Image.getSize: `src`: expected a URL or an imported image, got {}" (or
// "Image.prefetch: ..."); a getter that throws while `src` is read rejects
// with what it threw.
#pragma once

#include "quickjs.h"

namespace qel_js::inline ui::image_service {

// "{}" the method's name, then the kind of value given.
inline constexpr const char* kSourceShape = "{}: `src`: expected a URL or an imported image, got {}";
// "{}" the blob's URL.
inline constexpr const char* kNoHeaderSize =
    "Image.getSize: {} is not an image whose header gives its size (PNG, JPEG, GIF, WebP, HEIC, AVIF, TIFF, BMP)";

JSValue get_size(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
JSValue prefetch(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
// The getter of the `Image` value export.
JSValue image_value(JSContext* ctx);

}  // namespace qel_js::ui::image_service
