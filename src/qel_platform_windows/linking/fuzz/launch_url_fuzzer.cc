// libFuzzer target: the launch-argument test on any argument, as a handed-
// over launch brings it. The first byte picks whether a base folder is
// given; the folder holds a file and a folder of the declared kind. Nothing
// crashes; a result is the argument itself (a declared scheme, in any case)
// or a file:// URL.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "qel_platform_windows/linking/launch_args.h"
#include "testing/fuzz/finding.h"

namespace {

const std::filesystem::path& base_folder() {
  static const std::filesystem::path folder = [] {
    std::filesystem::path p = std::filesystem::temp_directory_path() / "qel-launch-url-fuzzer";
    std::filesystem::create_directories(p / "photo.jpg");
    std::ofstream(p / "notes.txt") << "x";
    return p;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qel_testing::fuzz::finding;
  namespace linking = qel_platform_windows::linking;
  constexpr std::string_view kName = "launch_url_fuzzer";
  if (size == 0) return 0;
  static const std::vector<std::string> schemes{"myapp", "web+notes", "c"};
  static std::vector<qel_engine::manifest::FileType> types = [] {
    std::vector<qel_engine::manifest::FileType> t(1);
    t[0].extensions = {"txt", "jpg"};
    return t;
  }();
  const std::optional<std::filesystem::path> base =
      (data[0] & 1) ? std::optional<std::filesystem::path>(base_folder()) : std::nullopt;
  const std::string argument(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::optional<std::string> url = linking::launch_url_of(argument, base, schemes, types);
  if (url && *url != argument && !url->starts_with("file://")) finding(kName, "a result is neither the argument nor a file URL");
  return 0;
}
