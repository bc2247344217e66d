// Sets or unsets environment variables for one test and restores the old
// values (and turns the folder mapping back on) when it goes. For tests only.
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "os/env/env.h"

namespace os::testing {

class EnvGuard {
 public:
  EnvGuard() = default;
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

  void set(const std::string& name, std::optional<std::string> value) {
    if (!saved_.contains(name)) saved_[name] = os::env::get_raw(name);
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  void unset(const std::string& name) { set(name, std::nullopt); }

  ~EnvGuard() {
    for (auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    os::env::set_folder_mapping(true);
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace os::testing
