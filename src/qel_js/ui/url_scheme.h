// The script's `UrlScheme` object (exported by `qel`): which URLs reach the
// application, and the address it names as its own.
//
// - `on("open", listener)` hears every link from outside that the core
//   accepts (launch URLs, links a second start hands over) as {url};
//   links that came while no "open" listener was there (at most the 16
//   newest) go to the next listener that registers, before any new one.
// - `on("change", listener)` hears the page's address changes as {url,
//   reason} ("back", "forward", "address"); a change nobody hears is lost.
// - Both return a function that removes the listener.
// - `url()` is the address the script set last, or null.
// - `setUrl(url, {history})` checks the address (at most 16,384 bytes, no
//   white space or control characters), keeps it for `url()` at once, and
//   asks the core to publish it ("replace", or "push" a history entry).
//
// Two engine tasks, each started by the first listener of its event, wait
// on the core for the next link and the next address change and hand them
// to the listeners; they hold the per-context record weakly and end at the
// first answer after it went. Engine thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qel_js/context/callbacks.h"
#include "qel_js/context/native_functions.h"
#include "quickjs.h"

namespace qel_js::inline ui::url_scheme {

inline constexpr std::size_t kKeptLaunchUrls = 16;

struct Listener {
  std::uint32_t id = 0;
  callbacks::CallTargetRef target;
};

// The per-context record, made by the first member call that needs it.
struct UrlSchemeState {
  std::vector<Listener> open;
  std::vector<Listener> change;
  std::deque<std::string> kept;
  std::uint32_t next_id = 0;
  bool open_started = false;
  bool change_started = false;
  std::optional<std::string> app_url;
};

// `on`, `url` and `setUrl`.
const native_functions::FunctionSet& url_scheme_set();

// Hands one accepted link to the "open" listeners, or keeps it (the newest
// 16) while there are none.
void deliver_open(UrlSchemeState& state, std::string url);

}  // namespace qel_js::ui::url_scheme
