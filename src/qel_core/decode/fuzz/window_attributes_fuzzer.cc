// libFuzzer target: any JSON text as an app.json window block, read with
// the window-attribute, position, size, mode and display decoders over a
// JSON host, as the manifest loader reads it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qel_core/decode/abort_signal.h"
#include "qel_core/decode/window_attributes.h"
#include "qel_core/element/json_host.h"
#include "qel_util/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace d = qel_core::decode;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = qel_util::json::parse(text);
  if (!value) return 0;
  qel_core::element::JsonHost host;
  const d::Input root{host, qel_core::element::push_node(host, *value)};
  (void)d::window_attributes(root);
  (void)d::window_position(root);
  (void)d::size(root);
  (void)d::window_mode(root);
  (void)d::display_id(root);
  (void)d::field_file_filters(root);
  (void)d::field_opt_icon(root, "icon");
  (void)d::field_bounds(root);
  (void)d::field_opt_signal(root);
  return 0;
}
