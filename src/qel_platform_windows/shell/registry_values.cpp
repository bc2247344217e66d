#include "qel_platform_windows/shell/registry_values.h"

#include <algorithm>
#include <cstring>

#include <fmt/core.h>

#include "os/registry/registry.h"
#include "os/status.h"
#include "os/utf.h"

namespace qel_platform_windows::shell {

namespace reg = os::registry;

namespace {

bool means_absent(uint32_t status) { return status == os::ERROR_FILE_NOT_FOUND || status == os::ERROR_UNSUPPORTED_TYPE; }

// A value that another writer enlarges between the size query and the read
// is read again with its new size, this many times at most.
constexpr int kReadAttempts = 3;

}  // namespace

RegistryError registry_error(uint32_t status) {
  return {status, os::system_message(os::hresult_from_win32(status))};
}

std::expected<std::optional<std::vector<uint8_t>>, RegistryError> read_value(
    std::u16string_view key, std::optional<std::u16string_view> value_name, uint32_t restrict_flags) {
  uint32_t size = 0;
  uint32_t status = reg::get_value(reg::Root::current_user, key, value_name, restrict_flags, nullptr, {}, &size);
  if (means_absent(status)) return std::nullopt;
  if (status != os::ERROR_SUCCESS) return std::unexpected(registry_error(status));
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    std::vector<uint8_t> data(size);
    uint32_t returned = size;
    status = reg::get_value(reg::Root::current_user, key, value_name, restrict_flags, nullptr, data, &returned);
    if (status == os::ERROR_SUCCESS) {
      data.resize(std::min<size_t>(returned, data.size()));
      return data;
    }
    if (means_absent(status)) return std::nullopt;
    if (status != os::ERROR_MORE_DATA) return std::unexpected(registry_error(status));
    size = returned;
  }
  return std::unexpected(RegistryError{
      os::ERROR_MORE_DATA,
      fmt::format(fmt::runtime(kValueKeepsChanging), os::utf8_lossy(value_name.value_or(std::u16string_view())))});
}

std::u16string string_of(const std::vector<uint8_t>& data) {
  std::u16string text(data.size() / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * 2);
  if (const size_t nul = text.find(u'\0'); nul != std::u16string::npos) text.resize(nul);
  return text;
}

std::expected<void, RegistryError> write_string(std::u16string_view key, std::optional<std::u16string_view> value_name,
                                                std::u16string_view text) {
  std::vector<uint8_t> data((text.size() + 1) * 2, 0);
  if (!text.empty()) std::memcpy(data.data(), text.data(), text.size() * 2);
  const uint32_t status = reg::set_key_value(reg::Root::current_user, key, value_name, reg::Type::sz, data);
  if (status != os::ERROR_SUCCESS) return std::unexpected(registry_error(status));
  return {};
}

}  // namespace qel_platform_windows::shell
