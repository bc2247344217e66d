// The light split of an absolute URL text that the grant checks and the
// image source resolution run on every check, without a full URL parse.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace qel_core::url {

// `Split`: scheme and host in small letters (the host without trailing
// dots, an IPv6 literal with its brackets), the port when the text names
// one, and the rest after the authority ("/" when nothing follows it).
// `rest` is a view into the split text (or the literal "/").
struct Split {
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;
  std::string_view rest;
  friend bool operator==(const Split&, const Split&) = default;
};
// The text has a scheme, but its authority holds a backslash, a control
// byte or an unusual host character: callers parse it fully or ask
// whether any host is granted.
struct SchemeOnly {
  std::string scheme;
  friend bool operator==(const SchemeOnly&, const SchemeOnly&) = default;
};
// No usable scheme or authority.
struct NotSplit {
  friend bool operator==(const NotSplit&, const NotSplit&) = default;
};
using SourceSplit = std::variant<NotSplit, SchemeOnly, Split>;

SourceSplit split_source_scheme(std::string_view text);

}  // namespace qel_core::url
