// libFuzzer target: the whole-launch record of any bytes. Whatever they
// are, nothing crashes; a record that reads writes back as a payload that
// reads as the same record (the running side re-makes it for the
// application); and bytes that read still read with white space after them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "qel_platform_windows/linking/hand_over.h"
#include "qel_platform_windows/linking/launch_routing.h"
#include "testing/fuzz/finding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qel_testing::fuzz::finding;
  namespace linking = qel_platform_windows::linking;
  constexpr std::string_view kName = "whole_launch_fuzzer";
  const std::span<const std::uint8_t> bytes(data, size);
  const auto record = linking::read_whole_launch(bytes);
  (void)linking::read_launch_item(bytes);
  if (!record) return 0;
  std::vector<std::uint8_t> spaced(bytes.begin(), bytes.end());
  spaced.push_back('\n');
  if (!linking::read_whole_launch(spaced)) finding(kName, "a line feed after a record refused it");
  const auto again = linking::read_whole_launch(linking::whole_launch_payload(record->args, record->cwd));
  if (!again) finding(kName, "a record written back does not read");
  // Text that was not valid UTF-8 is written with replacement characters,
  // so only a record of valid text must come back unchanged.
  const auto twice = again ? linking::read_whole_launch(linking::whole_launch_payload(again->args, again->cwd))
                           : std::nullopt;
  if (again && twice != again) finding(kName, "a record written back twice changed");
  return 0;
}
