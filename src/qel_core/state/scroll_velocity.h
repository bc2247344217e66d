// The velocity of scrolled views: each scroll report of a view adds a
// sample (its offset and when it arrived), and the view's velocity is the
// offset travelled since the previous sample divided by the time between
// them. Samples that arrive at the same instant (several reports in one
// turn, or a stopped clock) fold into one. Engine thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "qel_core/records/node_id.h"
#include "qel_core/records/time.h"

namespace qel_core::core::reports {

// Points per second along each axis.
struct ScrollVelocity {
  float x = 0;
  float y = 0;
  friend bool operator==(const ScrollVelocity&, const ScrollVelocity&) = default;
};

class VelocityTracker {
 public:
  struct Entry {
    node_id::NodeId view = 0;
    // The sample the next velocity is measured from.
    float x = 0;
    float y = 0;
    time::Instant at;
    // None until a second sample came at a later instant.
    std::optional<ScrollVelocity> velocity;
  };

  // Records one sample of `view`. The first sample of a view adds its entry
  // (the one allocation a view costs) and answers true; later ones update
  // it in place.
  bool track(node_id::NodeId view, float x, float y, time::Instant now);
  // The view's last measured velocity; none before its second sample.
  std::optional<ScrollVelocity> velocity(node_id::NodeId view) const;
  // Drops the views that `gone` answers true for.
  template <class Gone>
  void forget_if(Gone gone) {
    std::erase_if(entries_, [&](const Entry& e) { return gone(e.view); });
  }
  std::size_t size() const { return entries_.size(); }

 private:
  std::vector<Entry> entries_;
};

// One sample of a scrolled view (the core's tracker of scrolled views);
// true when the view is new to the tracker.
bool track_velocity(VelocityTracker& tracker, node_id::NodeId view, float x, float y, time::Instant now);

}  // namespace qel_core::core::reports
