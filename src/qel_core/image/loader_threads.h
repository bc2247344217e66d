// How the image loader starts its worker threads (the I/O and the decode
// threads): detached, each with a 2 MiB stack and its name, through a
// starter that tests replace to make a start fail. A thread that cannot
// start is logged and skipped; the loader works with those that did.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "qel_util/thread.h"

namespace qel_core::image {

inline constexpr char kLoaderLogTarget[] = "qel_core::image::loader";
inline constexpr char kCannotStartThread[] = "cannot start an image loader thread: {}";
inline constexpr size_t kLoaderStackSize = 2 * 1024 * 1024;

using ThreadBody = qel_util::thread::Body;
// Starts one detached thread named `name` running `body`; the system's
// error text when it cannot (the body is then dropped unrun).
using ThreadStarter = qel_util::thread::Starter;

// The system's starter: a detached thread of kLoaderStackSize bytes of
// stack, which names itself before it runs the body.
std::expected<void, std::string> start_system_thread(const std::string& name, ThreadBody body);

// Starts `count` threads named `prefix` and 0, 1, …, each running the body
// `body_for` makes for its index, through `starter` (none: the system's).
// A start that fails is logged at error level as kCannotStartThread with
// the system's text, and the loop goes on. Answers how many started.
unsigned start_loader_threads(const ThreadStarter& starter, std::string_view prefix, unsigned count,
                              const std::function<ThreadBody(unsigned)>& body_for);

}  // namespace qel_core::image
