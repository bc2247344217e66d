// What the engine knows of the app it runs, from its start parameters:
// the app's id, name, version and build number, each optional.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace qel_js::inline context::state {

struct AppIdentity {
  std::optional<std::string> id;
  std::optional<std::string> name;
  std::optional<std::string> version;
  std::optional<uint64_t> build;
};

}  // namespace qel_js::context::state
