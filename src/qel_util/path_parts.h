// The parts of a "/"-separated path, taken from its text alone (nothing on
// disk is looked at): its folder, its final name, and a name joined to a
// folder. Trailing slashes name nothing of their own, so "a/b/" has the
// folder "a" and the name "b", as "a/b" has.
#pragma once

#include <string>
#include <string_view>

namespace qel_util::path_parts {

// `path` without its trailing slashes; "/" stays "/".
std::string_view without_trailing_slashes(std::string_view path);

// Everything before the final name: "." when the path has one name or none
// ("a", ""), "/" when that name lies at the root ("/a", "/"); the slashes
// between the folder and the name are dropped ("a//b": "a").
std::string folder_of(std::string_view path);

// The final name; "" for "" and "/".
std::string name_of(std::string_view path);

// `name` in `folder`: `name` alone when the folder is "" or ".", else the
// two with one "/" between them ("/" and "a": "/a").
std::string joined(std::string_view folder, std::string_view name);

}  // namespace qel_util::path_parts
