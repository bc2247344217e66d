// qel-runner: runs one application directory.
//
// The application directory is QEL_APP_DIR when set, else the folder "qel"
// beside the executable. The runner reads the bundle and the manifest from it.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/core.h>

#include "qel_util/log.h"
#include "qel_util/thread.h"

namespace {

constexpr std::string_view kLogTarget = "runner";

std::filesystem::path app_directory(const char* argv0) {
  if (const char* dir = std::getenv("QEL_APP_DIR"); dir != nullptr && *dir != '\0') return dir;
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) exe = std::filesystem::absolute(argv0);
  return exe.parent_path() / "qel";
}

}  // namespace

int main(int /*argc*/, char** argv) {
  std::filesystem::path dir = app_directory(argv[0]);
  std::filesystem::path bundle = dir / "bundle.qelc";
  std::ifstream in(bundle, std::ios::binary);
  if (!in) {
    fmt::print(stderr, "Cannot read the app bundle in {}: {}\n", dir.string(), "bundle.qelc is missing");
    return 1;
  }
  QEL_INFO(kLogTarget, "application directory {}", dir.string());
  return 0;
}
