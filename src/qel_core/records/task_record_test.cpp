/*
 * Pins a sample of the task numbers at compile time: a changed number stops the build at its
 * assertion, and nothing here runs as a test. The samples reach from the first kind to 52, along
 * with the marker for no record.
 */
#include "qel_core/records/task_record.h"

namespace qel_core::task_record {
namespace {

// The numbers producers and the request runner agree on.
static_assert(to_byte(TaskKind::ElementCommand) == 0);
static_assert(to_byte(TaskKind::ImageSize) == 6);
static_assert(to_byte(TaskKind::Fetch) == 7);
static_assert(to_byte(TaskKind::RegisterFontBytes) == 10);
static_assert(to_byte(TaskKind::PickImages) == 11);
static_assert(to_byte(TaskKind::PickFiles) == 12);
static_assert(to_byte(TaskKind::HostCall) == 13);
static_assert(to_byte(TaskKind::ElementCommandWithStatus) == 19);
static_assert(to_byte(TaskKind::Sound) == 33);
static_assert(to_byte(TaskKind::WebViewExists) == 36);
static_assert(to_byte(TaskKind::AnimationCommand) == 39);
static_assert(to_byte(TaskKind::ListRange) == 42);
static_assert(to_byte(TaskKind::FrameWait) == 45);
static_assert(to_byte(TaskKind::ScrollbarTheme) == 52);
// A plain byte outside the enum, so it is compared without to_byte.
static_assert(kNoTask == 255);

}  // namespace
}  // namespace qel_core::task_record
