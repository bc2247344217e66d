// The grant check of media sources that components name (icons, images,
// sounds), before anything is loaded: the application's own files, inline
// data and blobs pass; a media-library item passes under `mediaLibrary`; a
// local file passes only under a granted read root; a web address passes
// under the network grant (the same decision the UI thread's image loader
// takes); a relative reference needs a page to resolve against.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "qel_core/access/capabilities.h"
#include "qel_core/access/read_roots.h"
#include "qel_core/messages/prop.h"

namespace qel_core::commands {

struct Granted {
  // The source to use instead, when the check rewrote it.
  messages::SharedText rewritten;
};
struct NoSource {};
struct Refused {};
using MediaGrant = std::variant<Granted, NoSource, Refused>;

// In this order:
// - an empty source is none;
// - "asset:", "data:" and "blob:" sources (any letter case) are granted,
//   but an "asset:" address whose path is not a valid asset path (an empty,
//   "." or ".." segment, also written with "%2e"; a NUL, "\" or ":", also
//   escaped, or an escaped "/") only under grants that allow everything;
// - without a page address (or for a "file:" URL), a local file (a "file:"
//   URL, a drive path or an absolute path) is granted under a root of the
//   manifest and of the package when it names roots, a "file:" URL
//   rewritten to its path; a "file:" URL that names no local path is
//   refused (whatever else the grants allow: local files are read only
//   under the roots of `fs.read`);
// - a relative reference is refused without a page address, unless it is
//   blank, and granted with one (whatever the grants: a relative path names
//   no file in a native app);
// - a WebSocket address ("ws:" or "wss:", also one a scheme-relative
//   source reaches through the page) is refused whatever the grants: no
//   media loader opens one;
// - under grants that allow everything, a source written with "://" whose
//   scheme is not http or https is refused, anything else granted;
// - "content://media/" items are granted when every set grants
//   `mediaLibrary`;
// - an absolute or scheme-relative address (http or https),
//   resolved against the page address when it has no scheme, is granted
//   when the network grant lets a GET reach it, rewritten to the parser's
//   serialisation when that differs from the source;
// - an address whose authority the light split cannot read (a backslash
//   before its query, a control byte, a blank or '%' in its host) is
//   granted as written only when its scheme (or the page's) is granted on
//   every host; anything else is refused.
MediaGrant grant_media_source(const access::GrantScope& grants, const access::ReadRoots& roots,
                              std::string_view source, std::optional<std::string_view> page_address = std::nullopt);

}  // namespace qel_core::commands
