// The trust tests' fixtures: the files that testdata/make_fixtures.py
// recorded (root keys, key texts, signed revocation lists, RFC 8032 vectors
// and openssl's verdicts). The package tests read theirs, which
// package/testdata/make_packages.py recorded, with the folder "package".
// For tests only.
#pragma once

#include <gtest/gtest.h>

#include <expected>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "os/files/files.h"
#include "qel_package/trust/keys.h"
#include "qel_package/trust/signed.h"
#include "qel_util/record_reader.h"

namespace qel_package::trust::fixtures {

inline std::string path(const std::string& name, const std::string& folder = "trust") {
  return std::string(QEL_SOURCE_DIR) + "/src/qel_package/" + folder + "/testdata/" + name;
}

inline std::string read(const std::string& name, const std::string& folder = "trust") {
  std::expected<std::string, os::files::IoError> text = os::files::read_file(path(name, folder));
  EXPECT_TRUE(text.has_value()) << "missing fixture " << name;
  return text ? std::move(*text) : std::string();
}

inline std::span<const uint8_t> bytes_of(const std::string& text) {
  return std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

inline std::vector<uint8_t> from_hex(const std::string& hex) {
  std::vector<uint8_t> out;
  if (hex == "-") return out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// A key parsed from its fixture file; the test fails when it does not parse.
inline PublicKey key(const std::string& name, const std::string& folder = "trust") {
  auto parsed = parse_public_key(read(name + ".key", folder));
  if (!parsed) {
    ADD_FAILURE() << name << ": " << parsed.error().to_string();
    std::abort();
  }
  return *parsed;
}

// "name value" lines.
inline std::map<std::string, std::string> pairs(const std::string& name, const std::string& folder = "trust") {
  std::map<std::string, std::string> out;
  std::istringstream lines(read(name, folder));
  std::string first, second;
  while (lines >> first >> second) out[first] = second;
  return out;
}

inline Signed list(const std::string& name, const std::string& folder = "trust") {
  const std::string text = read("list_" + name + ".json", folder);
  qel_util::record::RecordReader reader(text);
  auto envelope = read_signed(reader);
  if (!envelope) {
    ADD_FAILURE() << name << ": " << envelope.error().message;
    std::abort();
  }
  return *envelope;
}

}  // namespace qel_package::trust::fixtures
