/*
 * Decides at start whether this process keeps its launch or gives it to an instance that is
 * already running. take_single_instance_decision collects the launch items and tries the instance
 * lock; only if the lock already exists does decide_with_running_instance build the payloads and
 * send them through the callback it is given. A failed lock or an unanswered hand-over is logged
 * and leaves handed_over false.
 */
#include "qel_platform_windows/linking/hand_over.h"

#include <filesystem>
#include <system_error>

#include "os/instance/instance.h"
#include "os/utf.h"
#include "qel_core/access/linking.h"
#include "qel_platform_windows/linking/app_id.h"
#include "qel_platform_windows/linking/launch_args.h"
#include "qel_util/json.h"
#include "qel_util/log.h"

namespace qel_platform_windows::linking {

std::vector<uint8_t> whole_launch_payload(std::span<const std::string> arguments_after_program, std::string cwd) {
  qel_core::access::LaunchArgs record;
  record.args.assign(arguments_after_program.begin(), arguments_after_program.end());
  record.cwd = std::move(cwd);
  // Keys sorted: "args" before "cwd". Text that is not valid UTF-8 is
  // written with replacement characters.
  const std::string text = qel_util::json::to_string(qel_core::access::launch_args_to_json(record));
  return {text.begin(), text.end()};
}

// Writes two bytes per UTF-16 unit, low byte first and with no terminator, so "a" becomes 0x61
// 0x00.
std::vector<uint8_t> launch_item_payload(std::string_view item) {
  const std::u16string units = os::utf16_lossy(item);
  std::vector<uint8_t> bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t unit : units) {
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  return bytes;
}

bool hand_over_to_running(std::string_view sanitised_id, uint32_t tag, std::span<const uint8_t> payload) {
  const os::Result<int64_t> answer = os::instance::hand_over(sanitised_id, tag, payload);
  if (!answer) {
    QEL_DEBUG(kLogTarget, "hand-over to the running instance failed: {}", os::system_message(answer.error()));
    return false;
  }
  // Only an answer of 1 counts as taken; any other value is a refusal, although the call itself
  // worked.
  return *answer == 1;
}

LaunchDecision decide_with_running_instance(const StartLaunch& start, std::vector<std::string> launch_items,
                                            const HandOver& hand_over) {
  LaunchDecision decision{false, std::move(launch_items)};
  // This branch returns either way, so a launch sent whole does not have its items sent singly as
  // well.
  if (start.single_instance) {
    // The program's own name is dropped. The empty case is kept apart because subspan(1) of an
    // empty span is undefined behaviour.
    const std::span<const std::string> after =
        start.arguments.empty() ? start.arguments : start.arguments.subspan(1);
    if (hand_over(kTagWholeLaunch, whole_launch_payload(after, start.cwd))) {
      decision.handed_over = true;
      QEL_INFO(kLogTarget, "{}", kSingleInstanceHandedOver);
    } else {
      QEL_WARN(kLogTarget, "{}", kSingleInstanceNoAnswer);
    }
    return decision;
  }
  if (decision.launch_items.empty()) return decision;
  // Items go over one by one in their order, and handed_over is set only after the last one was
  // taken.
  for (const std::string& item : decision.launch_items) {
    if (!hand_over(kTagLaunchItem, launch_item_payload(item))) {
      QEL_WARN(kLogTarget, "{}", kLinksNoAnswer);
      return decision;
    }
  }
  decision.handed_over = true;
  QEL_INFO(kLogTarget, "{}", kLinksHandedOver);
  return decision;
}

std::string current_directory_text() {
  // The error_code form does not throw; a failure gives an empty string.
  std::error_code error;
  const std::filesystem::path cwd = std::filesystem::current_path(error);
  return error ? std::string() : cwd.string();
}

LaunchDecision take_single_instance_decision(const StartLaunch& start, std::string_view sanitised_id) {
  // Collected before the lock is tried, because each return below passes the items on.
  std::vector<std::string> items = launch_items(start.arguments, start.schemes, start.file_types);
  const os::Result<os::instance::Lock> lock = os::instance::create_instance_lock(sanitised_id);
  if (!lock) {
    QEL_WARN(kLogTarget, kNoInstanceLock, os::system_message(lock.error()));
    return {false, std::move(items)};
  }
  if (!lock->already_exists) return {false, std::move(items)};
  const std::string id(sanitised_id);
  return decide_with_running_instance(start, std::move(items), [&id](uint32_t tag, std::span<const uint8_t> payload) {
    return hand_over_to_running(id, tag, payload);
  });
}

}  // namespace qel_platform_windows::linking
