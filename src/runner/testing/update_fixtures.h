// What the update scenario tests share: the shipped app that says it runs,
// its `qel-updater.json` trusting the fixtures' root a, and the signed
// packages of `src/qel_engine/updates/testdata` read whole.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace runner::testing_support {

inline constexpr std::string_view kUpdatesShippedScript = R"(import { mount } from "qel";
import { element } from "qel:rt";
console.log("the shipped bundle runs");
mount(() => element("view"));
)";

inline std::string read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::filesystem::path source_dir() { return std::filesystem::path(QEL_EXAMPLES_SOURCE_DIR).parent_path(); }

// A signed package of the app `dev.qel.scenario` (or another fixture file).
inline std::string update_fixture(std::string_view name) {
  return read_whole(source_dir() / "src/qel_engine/updates/testdata" / name);
}

// Writes the app's `assets/qel-updater.json`: id `dev.qel.scenario`, root a.
inline void write_updater_config(const std::filesystem::path& app_dir) {
  const std::string root = read_whole(source_dir() / "src/qel_package/package/testdata/root_a.key");
  std::filesystem::create_directories(app_dir / "assets");
  std::ofstream(app_dir / "assets" / "qel-updater.json") << fmt::format(
      R"({{"id": "dev.qel.scenario", "version": "1.0.0", "github": "o/r", "packages": {{"roots": ["{}"]}}}})", root);
}

}  // namespace runner::testing_support
