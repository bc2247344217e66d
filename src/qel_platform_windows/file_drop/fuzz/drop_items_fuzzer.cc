// libFuzzer target: what the drop target reads of a dragged data object.
// The input's first byte says which formats the object offers (bit 0
// CF_HDROP, bit 1 "UniformResourceLocatorW", bit 2 "UniformResourceLocator");
// the rest is split into the three blocks by the two 16-bit lengths that
// follow it. Whatever the blocks hold, nothing crashes; every file is a
// `file://` URL of no host or "localhost"; at most one link comes, only
// when there are no files, and it is an http or https URL of at most
// 16,384 bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "os/clipboard/clipboard.h"
#include "os/clipboard/clipboard_values.h"
#include "os/dragdrop/dragdrop.h"
#include "os/dragdrop/dragdrop_values.h"
#include "os/ref.h"
#include "qel_core/url/url.h"
#include "qel_platform_windows/file_drop/file_drop.h"
#include "testing/fuzz/finding.h"

namespace {

namespace dd = os::dragdrop;

class FuzzDataObject final : public dd::DataObject {
 public:
  explicit FuzzDataObject(std::vector<dd::Entry> entries) : entries_(std::move(entries)) {}
  os::HResult query_get_data(std::uint32_t format, std::uint32_t tymed) override {
    return find(format, tymed) != nullptr ? os::S_OK : dd::DV_E_FORMATETC;
  }
  os::HrResult<std::vector<std::uint8_t>> get_data(std::uint32_t format, std::uint32_t tymed) override {
    const dd::Entry* entry = find(format, tymed);
    if (entry == nullptr) return os::hr_error(dd::DV_E_FORMATETC);
    return entry->data;
  }

 private:
  const dd::Entry* find(std::uint32_t format, std::uint32_t tymed) const {
    if ((tymed & dd::TYMED_HGLOBAL) == 0) return nullptr;
    auto it = std::ranges::find_if(entries_, [&](const dd::Entry& e) { return e.format == format; });
    return it == entries_.end() ? nullptr : &*it;
  }
  std::vector<dd::Entry> entries_;
};

std::size_t u16_at(const std::uint8_t* p) { return std::size_t{p[0]} | std::size_t{p[1]} << 8; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qel_testing::fuzz::finding;
  constexpr std::string_view kName = "drop_items_fuzzer";
  if (size < 5) return 0;
  const std::uint8_t offered = data[0];
  std::span<const std::uint8_t> rest(data + 5, size - 5);
  const std::size_t first = std::min(u16_at(data + 1), rest.size());
  const std::size_t second = std::min(u16_at(data + 3), rest.size() - first);
  const std::span<const std::uint8_t> blocks[] = {rest.subspan(0, first), rest.subspan(first, second),
                                                  rest.subspan(first + second)};
  static const std::uint32_t kFormats[] = {os::clipboard::CF_HDROP,
                                           os::clipboard::register_format(u"UniformResourceLocatorW"),
                                           os::clipboard::register_format(u"UniformResourceLocator")};
  std::vector<dd::Entry> entries;
  for (std::size_t i = 0; i < 3; ++i) {
    if ((offered & (1u << i)) != 0) entries.push_back({kFormats[i], {blocks[i].begin(), blocks[i].end()}});
  }
  FuzzDataObject object(std::move(entries));
  const qel_platform_windows::file_drop::DragItems items = qel_platform_windows::file_drop::read_items(object);

  for (const std::string& file : items.files) {
    const auto url = qel_core::url::parse(file);
    if (!url || url->scheme() != "file") finding(kName, "a file that is not a file URL");
    const std::string host(url->hostname());
    if (!host.empty() && host != "localhost") finding(kName, "a file on another host");
  }
  if (items.links.size() > 1) finding(kName, "more than one link");
  if (!items.links.empty()) {
    if (!items.files.empty()) finding(kName, "a link beside files");
    const std::string& link = items.links.front();
    if (link.size() > 16'384) finding(kName, "a link over 16,384 bytes");
    if (!link.starts_with("http://") && !link.starts_with("https://")) finding(kName, "a link that is not http(s)");
  }
  return 0;
}
