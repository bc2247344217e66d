// A small application for the scenarios of framed windows with a menu bar:
// a dark page (#334155) with a red 40 x 40 box at its centre, and an
// application menu of File (New, which logs "new") and Help (About, which
// logs "about"); the runner adds its standard Edit menu between them.
#pragma once

#include <string_view>

#include "runner/testing/frames.h"

namespace runner::testing_support {

inline constexpr std::string_view kMenuAppScript = R"(
import { mount } from "qel";
import { Menu } from "qel/desktop";
import { element, insert, prop } from "qel:rt";

function Page() {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", justifyContent: "center", alignItems: "center",
                        backgroundColor: "#334155" });
  const box = element("view");
  prop(box, "style", { width: 40, height: 40, backgroundColor: "#ff0000" });
  insert(page, box);
  Menu.setApplicationMenu([
    { label: "&File", submenu: [{ label: "&New", onSelect: () => console.log("new") }] },
    { label: "&Help", submenu: [{ label: "&About", onSelect: () => console.log("about") }] },
  ]);
  return page;
}
mount(Page);
)";
inline constexpr std::string_view kMenuAppTitle = "Menus";
inline constexpr int kMenuAppWidth = 300, kMenuAppHeight = 200;
inline constexpr Rgb kMenuAppPage{0x33, 0x41, 0x55};
inline constexpr Rgb kMenuAppBox{0xff, 0, 0};

}  // namespace runner::testing_support
