#include "qel_core/commands/key_entries.h"

namespace qel_core::commands {

std::vector<std::uint32_t> take_key_entries(std::vector<KeyEntry>& list, std::int32_t key) {
  std::vector<std::uint32_t> firsts;
  // One pass in order: the kept entries move up over the taken ones, whose
  // pair lists go when the list is cut to the kept ones.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].key == key) {
      for (const auto& pair : list[i].pairs) firsts.push_back(pair.first);
      continue;
    }
    if (kept != i) list[kept] = std::move(list[i]);
    ++kept;
  }
  list.resize(kept);
  return firsts;
}

}  // namespace qel_core::commands
