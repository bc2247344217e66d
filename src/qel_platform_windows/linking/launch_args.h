// Launch arguments: which arguments of a start are links of the
// application's URL schemes or files of its file types, and their delivery
// to the engine as launch URLs.
//
// An argument whose scheme (the text before its first ":", an ASCII letter
// and then letters, digits, "+", "-" or ".") is a declared scheme, ignoring
// ASCII case, is a launch URL as it stands. Otherwise, when file types are
// declared and the argument does not begin with "-", it is a path (a
// relative one joined to the base directory, else to the current
// directory): an existing regular file, links followed, whose extension
// (after the last "." of its name; a name without one, with only a leading
// one, or ".." has none) is a declared extension, ignoring ASCII case,
// gives its file:// URL. Anything else gives nothing. The arguments are
// outside input: they only name, they are never run or opened here (the
// file test reads metadata only).
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qel_engine/manifest_readers.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::linking {

// The argument the registered open command puts before the link or file it
// passes on. The one argument after it is the launch item; nothing after it
// is an option, however the link is quoted: a link holding a quote splits
// into further arguments there, which are ignored.
inline constexpr std::string_view kLaunchItemMarker = "--qel-open";

// The program's own options: the arguments after the first and before the
// launch-item marker (all of them without one).
std::span<const std::string> option_arguments(std::span<const std::string> arguments);

std::optional<std::string> launch_url_of(std::string_view argument, const std::optional<std::filesystem::path>& base,
                                         std::span<const std::string> schemes,
                                         std::span<const qel_engine::manifest::FileType> file_types);

// The launch URLs of a start's arguments after the first (the program), in
// order, against the current directory (none when it cannot be read). With
// the launch-item marker, only the one argument after it is read.
std::vector<std::string> launch_items(std::span<const std::string> arguments, std::span<const std::string> schemes,
                                      std::span<const qel_engine::manifest::FileType> file_types);

// Sends `onUrlScheme` with the one field `url` on the application node
// through the surface's engine link; without one the URL is dropped.
void deliver_launch_url(surface::Surface& surface, std::string url);

}  // namespace qel_platform_windows::linking
