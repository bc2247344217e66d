// The fixture of the tests that remove a staging area beneath its
// destination's grant: a data folder granted to write, a destination
// checked beneath it, and a folder outside where a link put in place of the
// destination's folder would lead.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "qel_core/access/fs_check.h"
#include "qel_core/access/grants_test_support.h"

namespace qel_core::net::testing {

inline constexpr std::string_view kGrantedDestination = "${dataDir}/made/a.zip";

// `base`/data, granted to write, and `base`/outside holding
// ".qel-download-d1/keep": what a removal of download d1's area through a
// link in place of data/made would reach.
struct GrantedArea {
  explicit GrantedArea(const std::filesystem::path& base)
      : data(std::filesystem::canonical(base) / "data"), outside(std::filesystem::canonical(base) / "outside") {
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(outside / ".qel-download-d1");
    std::ofstream(outside / ".qel-download-d1" / "keep") << "keep";
    const std::string data_text = data.string();
    auto made = access::check_fs_path({.grants = &grants, .data_dir = data_text}, kGrantedDestination,
                                      access::FsMode::Write);
    if (made) checked = std::move(*made);
  }

  std::filesystem::path data;
  std::filesystem::path outside;
  access::GrantScope grants{access::testing::read_capabilities_text(R"({"fs": {"write": ["${dataDir}"]}})"),
                            std::nullopt};
  // The check of kGrantedDestination.
  std::optional<access::CheckedPath> checked;
};

}  // namespace qel_core::net::testing
