/*
 * Filters the host's environment variables into two views: those an application may read and those
 * a child process receives. Both go through one cursor loop that differs only in its predicate, so
 * a caller can step through passing pairs or collect them all. Host order and duplicates survive
 * the filter; sorting and dropping duplicates is a separate step.
 */
#include "qel_core/process/environment.h"

#include <algorithm>
#include <array>

#include "os/process/process.h"
#include "qel_core/system/service_error.h"

namespace qel_core::process {

// This text is parsed at run time: a # and the rest of its line are dropped, and any nonblank
// remainder is one name. A line added without its # would therefore become a name.
const std::string_view kEnvAllowList =
    "# Environment variables every QEL application can read from\n"
    "# `process.env` without listing them in `capabilities.process.env`.\n"
    "#\n"
    "# A variable belongs here only when it is presentation metadata: it tells\n"
    "# an application how to format text and time, never who the user is,\n"
    "# where the user's files live or how to reach anything. Left out for that\n"
    "# reason: user and machine names (USER, HOME, HOSTNAME), paths (PATH,\n"
    "# TMPDIR, XDG_*_HOME, XDG_RUNTIME_DIR, APPDATA), proxies (HTTP_PROXY and\n"
    "# its kin, whose URLs can carry a user name and password) and session\n"
    "# addresses (DISPLAY, DBUS_SESSION_BUS_ADDRESS, SSH_AUTH_SOCK). An\n"
    "# application that needs one of these asks for it by name in its\n"
    "# manifest, where the user and the embedding application can see it.\n"
    "# Exact names only: there are no wildcards.\n"
    "\n"
    "# Language and time.\n"
    "LANG\nLANGUAGE\nLC_ALL\nLC_ADDRESS\nLC_COLLATE\nLC_CTYPE\nLC_IDENTIFICATION\nLC_MEASUREMENT\n"
    "LC_MESSAGES\nLC_MONETARY\nLC_NAME\nLC_NUMERIC\nLC_PAPER\nLC_TELEPHONE\nLC_TIME\nTZ\n"
    "\n"
    "# The terminal's capabilities (colour output of command-line tools).\n"
    "TERM\nCOLORTERM\n"
    "\n"
    "# The kind of desktop and machine, for following its conventions.\n"
    "XDG_CURRENT_DESKTOP\nXDG_SESSION_TYPE\nDESKTOP_SESSION\nPROCESSOR_ARCHITECTURE\n";

namespace {

// These are matched whole and without ASCII case, so Path matches PATH. The LC_ names are let
// through by prefix in reaches_child instead.
constexpr std::array<std::string_view, 13> kChildFixedNames = {
    "TMP",     "TEMP",    "TMPDIR",  "HOME",       "USERPROFILE",  "APPDATA", "LOCALAPPDATA",
    "PATH",    "PATHEXT", "COMSPEC", "SYSTEMROOT", "PROGRAMFILES", "LANG"};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

bool is_utf8(std::string_view text) {
  return !system::utf8_error_detail({reinterpret_cast<const uint8_t*>(text.data()), text.size()}).has_value();
}

std::string_view trimmed(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\v\f";
  const size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

// The allow-list's names, parsed once.
const std::vector<std::string_view>& allow_listed() {
  // The stored views point into the allow-list's string literal, which lives as long as the
  // program, so keeping them in a static is sound.
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> out;
    for (std::string_view line : lines(kEnvAllowList)) {
      std::string_view name = trimmed(line.substr(0, line.find('#')));
      if (!name.empty()) out.push_back(name);
    }
    return out;
  }();
  return names;
}

bool lists(const std::vector<std::string>& names, std::string_view name) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return same_name(n, name); });
}

// A second scope can only narrow the first: when present, both must list the name, so one listed
// in main alone is refused.
bool granted(std::string_view name, const access::GrantScope& grants) {
  return lists(grants.main.process.env, name) && (!grants.second || lists(grants.second->process.env, name));
}

// Both halves must be valid UTF-8, so a malformed value hides even an allow-listed name.
bool visible(const EnvPair& pair, const access::GrantScope& grants) {
  if (!is_utf8(pair.first) || !is_utf8(pair.second)) return false;
  const auto& names = allow_listed();
  if (std::any_of(names.begin(), names.end(), [&](std::string_view n) { return same_name(n, pair.first); })) return true;
  return granted(pair.first, grants);
}

bool reaches_child(const EnvPair& pair, const access::GrantScope& grants) {
  const std::string_view name = pair.first;
  if (!is_utf8(name)) return false;  // the value passes as the host holds it
  // Wider than the allow-list: LC_FOO reaches a child without a grant, while visible would require
  // one.
  if (name.size() >= 3 && same_name(name.substr(0, 3), "LC_")) return true;
  if (std::any_of(kChildFixedNames.begin(), kChildFixedNames.end(), [&](std::string_view n) { return same_name(n, name); })) {
    return true;
  }
  return granted(name, grants);
}

// The index moves past a pair before it is tested, so the next call resumes after the pair just
// returned. Start it at 0 and keep the same host list between calls. With three pairs of which
// only the second passes, the first call returns it and leaves 2, and the next returns nullopt and
// leaves 3.
std::optional<EnvPair> next_passing(const std::vector<EnvPair>& host, size_t* index, const access::GrantScope& grants,
                                    bool (*passes)(const EnvPair&, const access::GrantScope&)) {
  while (*index < host.size()) {
    const EnvPair& pair = host[(*index)++];
    if (passes(pair, grants)) return pair;
  }
  return std::nullopt;
}

std::vector<EnvPair> all_passing(const std::vector<EnvPair>& host, const access::GrantScope& grants,
                                 std::optional<EnvPair> (*next)(const std::vector<EnvPair>&, size_t*,
                                                                const access::GrantScope&)) {
  std::vector<EnvPair> out;
  size_t index = 0;
  while (auto pair = next(host, &index, grants)) out.push_back(std::move(*pair));
  return out;
}

}  // namespace

// The results are views, so the text must outlive them. A CR is dropped only before an LF:
// "a\r\nb\r" gives "a" and "b\r". A final LF adds no empty line.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return out;
}

std::optional<EnvPair> next_visible_env_var(const std::vector<EnvPair>& host, size_t* index,
                                            const access::GrantScope& grants) {
  return next_passing(host, index, grants, visible);
}

std::optional<EnvPair> next_child_env_var(const std::vector<EnvPair>& host, size_t* index,
                                          const access::GrantScope& grants) {
  return next_passing(host, index, grants, reaches_child);
}

std::vector<EnvPair> visible_environment(const std::vector<EnvPair>& host, const access::GrantScope& grants) {
  return all_passing(host, grants, next_visible_env_var);
}

std::vector<EnvPair> child_environment_of(const std::vector<EnvPair>& host, const access::GrantScope& grants) {
  return all_passing(host, grants, next_child_env_var);
}

std::vector<EnvPair> child_environment(const access::GrantScope& grants) {
  return child_environment_of(os::process::current_environment(), grants);
}

void sort_env_pairs(std::vector<EnvPair>& pairs) {
  // Stability keeps equal names in their incoming order, which the loop below relies on: B=1, A=2,
  // B=3 becomes A=2, B=3. Names compare by exact bytes here, so Path and PATH both stay.
  std::stable_sort(pairs.begin(), pairs.end(), [](const EnvPair& a, const EnvPair& b) { return a.first < b.first; });
  // Of equal names the last stays.
  std::vector<EnvPair> out;
  for (EnvPair& pair : pairs) {
    if (!out.empty() && out.back().first == pair.first) {
      out.back() = std::move(pair);
    } else {
      out.push_back(std::move(pair));
    }
  }
  pairs = std::move(out);
}

}  // namespace qel_core::process
