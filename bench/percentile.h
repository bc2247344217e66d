// The p-th quantile (0 < p <= 1) of a benchmark's samples by nearest rank:
// the smallest sample that at least p of them do not exceed. Of 10 samples
// the 90th percentile is the ninth smallest and 1 gives the largest; no
// samples give NaN.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace bench {

inline double percentile(std::vector<double> values, double p) {
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::sort(values.begin(), values.end());
  // p x n rounded up is the rank; the small allowance keeps a product that
  // lands a hair above a whole number (0.9 x 10) on that number.
  const auto rank = static_cast<size_t>(std::ceil(p * static_cast<double>(values.size()) - 1e-9));
  return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

}  // namespace bench
