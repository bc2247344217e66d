// A second start, for the single-instance tests: takes the lock or hands a
// frame over as another process would, and prints what it got on one line.
//
//   os_instance_helper lock ID
//       "acquired", "already_exists" or "error CODE"
//   os_instance_helper hold ID
//       the same, then keeps the lock until its standard input ends
//   os_instance_helper hand-over ID TAG PAYLOAD ATTEMPTS PAUSE_MS TIMEOUT_MS
//       TAG four letters, PAYLOAD its bytes in hexadecimal; "answer N" or
//       "error CODE"
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/instance/instance.h"

namespace {

int usage() {
  std::fputs("usage: os_instance_helper lock|hold ID | hand-over ID TAG PAYLOAD ATTEMPTS PAUSE_MS TIMEOUT_MS\n",
             stderr);
  return 2;
}

void print_lock(const os::Result<os::instance::Lock>& lock) {
  if (!lock) {
    std::printf("error %u\n", lock.error().code);
  } else {
    std::puts(lock->already_exists ? "already_exists" : "acquired");
  }
  std::fflush(stdout);
}

std::vector<uint8_t> bytes_of_hex(std::string_view hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

uint32_t tag_of(std::string_view letters) {
  uint32_t tag = 0;
  for (char c : letters) tag = (tag << 8) | static_cast<uint8_t>(c);
  return tag;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  const std::string_view command = argv[1];
  const std::string_view id = argv[2];
  if (command == "lock" || command == "hold") {
    print_lock(os::instance::create_instance_lock(id));
    if (command == "hold") {
      char byte;
      while (::read(STDIN_FILENO, &byte, 1) > 0) {
      }
    }
    return 0;
  }
  if (command == "hand-over" && argc == 8) {
    const std::vector<uint8_t> payload = bytes_of_hex(argv[4]);
    const auto result = os::instance::hand_over(
        id, tag_of(argv[3]), payload,
        static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 10)), std::chrono::milliseconds(std::atol(argv[6])),
        std::chrono::milliseconds(std::atol(argv[7])));
    if (result) {
      std::printf("answer %lld\n", static_cast<long long>(*result));
    } else {
      std::printf("error %u\n", result.error().code);
    }
    return 0;
  }
  return usage();
}
