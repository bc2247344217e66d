// libFuzzer target: the start-up choice over a scratch updates folder whose
// next, trying and current package files and trust store hold any bytes.
// The input is one byte of which files exist (bit 0 next, 1 trying,
// 2 current, 3 the trust store), then for next, trying and the store a
// 4-byte little-endian length and that many bytes, and the rest for
// current. The app trusts root a of the package fixtures, so the seeds'
// signed packages reach extraction and the trial.
//
// Whatever the files, the choice returns; a trust store that does not read
// keeps every package file (on purpose: nothing is judged without it);
// while it reads, a downloaded file never stays `next.qelpkg` and without a
// choice no trial is left; a chosen package on trial is `trying.qelpkg`
// byte for byte and an installed one `current.qelpkg`; and the start after
// it holds the same.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qel_engine/bundle.h"
#include "qel_engine/updates/choice.h"
#include "qel_package/trust/keys.h"
#include "qel_package/trust/store.h"
#include "qel_util/crypto.h"
#include "testing/fuzz/finding.h"

namespace choice_fuzz {

namespace fs = std::filesystem;
constexpr std::string_view kName = "choice_fuzzer";
constexpr const char* kNext = "next.qelpkg";
constexpr const char* kTrying = "trying.qelpkg";
constexpr const char* kCurrent = "current.qelpkg";
constexpr std::string_view kRoot = "dZXhzghP3sI7Umb07AtcRrudMh/3CA32S2mV4+q1zDY=";

const std::string& config() {
  static const std::string text = std::string(R"({"id": "dev.qel.scenario", "version": "1.0.0", "github": "o/r", )") +
                                  R"("packages": {"roots": [")" + std::string(kRoot) + R"("]}})";
  return text;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string sha256_of(const std::string& bytes) {
  return qel_package::trust::hex_lower(
      qel_util::crypto::sha256(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
}

// The next length-prefixed part of the input; the rest when too short.
std::string_view take(std::string_view& input) {
  if (input.size() < 4) return std::exchange(input, {});
  uint32_t length = 0;
  for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<uint8_t>(input[i]);
  input.remove_prefix(4);
  const std::string_view part = input.substr(0, length);
  input.remove_prefix(part.size());
  return part;
}

// Whether the updates folder's trust store reads under the configuration's
// root, as the choice reads it.
bool store_reads(const fs::path& updates) {
  static const auto root = qel_package::trust::parse_public_key(kRoot);
  if (!root) qel_testing::fuzz::finding(kName, "the configuration's root does not parse");
  return qel_package::trust::read_trust_store({*root}, updates.string()).has_value();
}

void start_and_check(const fs::path& appdata, const fs::path& updates) {
  qel_engine::LoadedApp shipped;
  shipped.manifest.id = "dev.qel.scenario";
  const bool store_read = store_reads(updates);
  const char* const kFiles[] = {kNext, kTrying, kCurrent};
  bool existed[3];
  for (int i = 0; i < 3; ++i) existed[i] = fs::exists(updates / kFiles[i]);
  auto chosen = qel_engine::updates::choose_package(shipped, std::vector<uint8_t>(config().begin(), config().end()),
                                                    appdata);
  if (!store_read) {
    for (int i = 0; i < 3; ++i) {
      if (existed[i] && !fs::exists(updates / kFiles[i])) {
        qel_testing::fuzz::finding(kName, std::string("an unreadable store lost ") + kFiles[i]);
      }
    }
  }
  if (store_read && fs::exists(updates / kNext)) qel_testing::fuzz::finding(kName, std::string(kNext) + " stayed");
  if (!chosen) {
    if (store_read && fs::exists(updates / kTrying)) {
      qel_testing::fuzz::finding(kName, "a trial without a package");
    }
    return;
  }
  if (!chosen->app.package_info) qel_testing::fuzz::finding(kName, "a package without its identity");
  const char* file = chosen->app.trial ? kTrying : kCurrent;
  if (sha256_of(read_all(updates / file)) != chosen->app.package_info->sha256) {
    qel_testing::fuzz::finding(kName, std::string("the chosen package is not ") + file);
  }
  if (chosen->info.build <= 1) qel_testing::fuzz::finding(kName, "a package not newer than the shipped build");
}

}  // namespace choice_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace choice_fuzz;
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const uint8_t present = static_cast<uint8_t>(input[0]);
  input.remove_prefix(1);
  const std::string_view next = take(input);
  const std::string_view trying = take(input);
  const std::string_view store = take(input);
  const std::string_view current = input;

  std::string scratch = (fs::temp_directory_path() / "qel-choice-fuzz-XXXXXX").string();
  if (!::mkdtemp(scratch.data())) return 0;
  const fs::path appdata(scratch);
  const fs::path updates = appdata / "dev.qel.scenario" / "updates";
  fs::create_directories(updates / "trust");
  const auto place = [](const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  if (present & 1) place(updates / kNext, next);
  if (present & 2) place(updates / kTrying, trying);
  if (present & 4) place(updates / kCurrent, current);
  if (present & 8) place(updates / "trust" / "qel-trust.json", store);

  start_and_check(appdata, updates);
  // The start after it: a trial that never ended goes back.
  start_and_check(appdata, updates);

  std::error_code ignored;
  fs::remove_all(appdata, ignored);
  return 0;
}
