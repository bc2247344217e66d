// The grant check of media sources that components name (icons, images,
// sounds): the application's assets pass; a web address passes under the
// network grant (the same decision the UI thread's image loader takes); a
// local file passes only under a granted read root.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "qel_core/access/capabilities.h"
#include "qel_core/access/read_roots.h"
#include "qel_core/messages/prop.h"

namespace qel_core::core::components::inline services {

struct Granted {
  // The source to use instead, when the check rewrote it.
  element::prop::SharedText rewritten;
};
struct NoSource {};
struct Refused {};
using MediaGrant = std::variant<Granted, NoSource, Refused>;

// An empty source is none; "asset:/" and "data:" sources are granted;
// "http://" and "https://" sources are granted when the network grant lets
// a GET reach them; a "file:" URL or an absolute path is granted under a
// root of the manifest (and of the package, when it names roots), a "file:"
// URL rewritten to its path; anything else is refused.
MediaGrant grant_media_source(const access::GrantScope& grants, const access::ReadRoots& roots,
                              std::string_view source);

}  // namespace qel_core::core::components::services
