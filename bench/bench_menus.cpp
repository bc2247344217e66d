// Building a menu: 500 items in 10 submenus of 50, every item with a
// shortcut (Ctrl+Shift and a letter or a function key), built into a popup
// menu of the window system with its command table, then destroyed. The
// time per iteration is one whole build.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "os/window/menu.h"
#include "os/window/testing.h"
#include "qel_core/input/keystroke.h"
#include "qel_core/services/menu.h"
#include "qel_platform_windows/menu/native_menu.h"

namespace {

namespace services = qel_core::services;
namespace pm = qel_platform_windows::menu;

services::MenuItems five_hundred_items() {
  services::MenuItems menu;
  for (int s = 0; s < 10; ++s) {
    services::Submenu submenu{.title = std::make_shared<const std::string>("&Menu " + std::to_string(s))};
    for (int i = 0; i < 50; ++i) {
      const std::string key = i % 5 == 0 ? "f" + std::to_string(1 + i % 12) : std::string(1, char('a' + i % 26));
      submenu.items.push_back({services::Entry{
          .title = std::make_shared<const std::string>("Item " + std::to_string(s * 50 + i) + " & more"),
          .command = static_cast<uint32_t>(s * 50 + i + 1),
          .shortcut = *qel_core::input::parse_keystroke("ctrl+shift+" + key, false)}});
      if (i % 10 == 9) submenu.items.push_back({services::Separator{}});
    }
    menu.push_back({std::move(submenu)});
  }
  return menu;
}

void BM_BuildMenuOf500ItemsWithShortcuts(benchmark::State& state) {
  os::window::testing::reset_for_testing();
  const services::MenuItems items = five_hundred_items();
  const qel_core::i18n::RoleLabelOverrides labels;
  for (auto _ : state) {
    const os::Hmenu menu = *os::window::menu::create_popup_menu();
    pm::CommandTable table;
    pm::build_menu(menu, items, labels, table);
    benchmark::DoNotOptimize(table.entries.data());
    (void)os::window::menu::destroy_menu(menu);
  }
  state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_BuildMenuOf500ItemsWithShortcuts)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
