// The tables of the outside checks: a corpus and the record an outside
// judge wrote for it, one "name<TAB>value" line each, "#" lines comments.
#pragma once

#include <fstream>
#include <map>
#include <string>

namespace qel_testing {

// name -> the text after the first tab; lines without a tab are skipped.
inline std::map<std::string, std::string> read_record_table(const std::string& path) {
  std::ifstream in(path);
  std::map<std::string, std::string> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    out[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return out;
}

}  // namespace qel_testing
