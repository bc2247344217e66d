#include "qel_core/list_diff_run.h"

#include <algorithm>

namespace qel_core::list_diff {

IncreasingRun increasing_run(std::span<const PositionPair> pairs) {
  IncreasingRun run;
  run.predecessors.assign(pairs.size(), -1);
  // Entry k: the smallest last value of a run of length k + 1 so far, and
  // the input index holding it.
  std::vector<std::int32_t> indices;
  std::vector<std::uint64_t> values;
  for (std::size_t k = 0; k < pairs.size(); ++k) {
    const std::uint64_t v = pairs[k].old_position;
    const std::size_t d = static_cast<std::size_t>(std::lower_bound(values.begin(), values.end(), v) - values.begin());
    if (d > 0) run.predecessors[k] = indices[d - 1];
    if (d == values.size()) {
      indices.push_back(static_cast<std::int32_t>(k));
      values.push_back(v);
    } else {
      indices[d] = static_cast<std::int32_t>(k);
      values[d] = v;
    }
  }
  run.length = values.size();
  run.last = indices.empty() ? -1 : indices.back();
  return run;
}

}  // namespace qel_core::list_diff
