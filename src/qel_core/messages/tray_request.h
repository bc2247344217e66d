// What a SetTray desktop request (form 15) carries beside the icon's image
// source and its menu: the tooltip, the title shown beside the icon in
// runs of text (each with its colour, none: the taskbar's), on which side
// of the icon the title stands, and the id a press of the icon reports
// (`onMenu` on node 1; 0: nobody listens for presses, the menu opens).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qel_core/element/style.h"

namespace qel_core::messages {

enum class TrayTitlePlacement : std::uint8_t { Right = 0, Left = 1 };

struct TrayTitleRun {
  std::string text;
  std::optional<element::Hsla> color;
};

struct TrayText {
  std::string tooltip;
  std::vector<TrayTitleRun> title;
  TrayTitlePlacement title_placement = TrayTitlePlacement::Right;
  std::uint32_t click = 0;
};

}  // namespace qel_core::messages
