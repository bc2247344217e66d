// The fuzz target's property (fuzz/url_roundtrip.h) on a fixed set of
// random mutations of the web-platform-tests inputs, so that every test run
// checks it.
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "qel_core/url/fuzz/url_roundtrip.h"

namespace qel_core::url {
namespace {

std::vector<std::string> seeds() {
  std::ifstream file(std::string(QEL_SOURCE_DIR) +
                     "/src/qel_core/url/testdata/wpt-url/urltestdata.json");
  std::stringstream text;
  text << file.rdbuf();
  std::vector<std::string> out;
  for (const auto& row : nlohmann::json::parse(text.str())) {
    if (!row.is_object()) continue;
    std::string seed = row["input"].get<std::string>();
    seed.push_back('\0');
    if (!row["base"].is_null()) seed += row["base"].get<std::string>();
    out.push_back(std::move(seed));
  }
  return out;
}

// Bytes the URL parser gives meaning to, so that mutations reach its states.
constexpr char kInteresting[] = ":/\\?#@[]%.0123456789xX \t\n|^";

std::string mutate(std::string s, std::mt19937& random) {
  const int edits = 1 + static_cast<int>(random() % 4);
  for (int i = 0; i < edits; ++i) {
    const std::size_t at = s.empty() ? 0 : random() % (s.size() + 1);
    const char byte = random() % 3 == 0 ? static_cast<char>(random() % 256)
                                        : kInteresting[random() % (sizeof kInteresting - 1)];
    switch (random() % 3) {
      case 0: s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), byte); break;
      case 1: if (at < s.size()) s.erase(at, 1); break;
      case 2: if (at < s.size()) s[at] = byte; break;
    }
  }
  return s;
}

TEST(UrlRoundTrip, MutatedInputsReparseToTheirSerialization) {
  const std::vector<std::string> inputs = seeds();
  ASSERT_FALSE(inputs.empty());
  std::mt19937 random(20251219);
  for (int round = 0; round < 100; ++round) {
    for (const std::string& seed : inputs) {
      std::string data = mutate(seed, random);
      // A setter and its value after a second NUL, on every other case.
      if (random() % 2 == 0) {
        if (data.find('\0') == std::string::npos) data.push_back('\0');
        data.push_back('\0');
        data.push_back(static_cast<char>(random() % 11));
        data += mutate(seed.substr(0, seed.find('\0')), random);
      }
      const std::string broke = fuzz::check_input(data);
      ASSERT_TRUE(broke.empty()) << broke;
    }
  }
}

}  // namespace
}  // namespace qel_core::url
