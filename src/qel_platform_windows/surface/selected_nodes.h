// Telling a window's engine which nodes a text selection covers: the
// engine keeps those nodes while the selection holds positions in them.
#pragma once

#include <cstdint>
#include <span>

namespace qel_platform_windows::surface {

// Sends the ids, in order, as the engine event of kind 34 to the engine of
// the window's surface; values of 2^32 and above name no node and are left
// out. Nothing is sent without a surface or an engine link, and a failed
// send is dropped. An empty list tells the engine that no nodes remain.
void report_selected_nodes(std::uint64_t window_key, std::span<const std::uint64_t> ids);

}  // namespace qel_platform_windows::surface
