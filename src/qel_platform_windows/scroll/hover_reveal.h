// The mouse over a scroll bar's thumb brings the bar back: a bar that is
// shown but fading (or already faded out) returns to full opacity and rests
// again from now, even while the content does not scroll.
#pragma once

#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::scroll {

// `local` is the mouse in the scroll view's coordinates. When the view's
// indicator is shown and the point lies on its thumb (the 12-DIP band, 4
// DIPs longer than the thumb at each end): the rest starts again, and a bar
// not at full opacity is brought to it, repainted and given the frame step
// that fades it later. Answers whether the point was on the thumb.
bool reveal_indicator_at(surface::Surface& surface, view::View& view, view::Vec2 local);

}  // namespace qel_platform_windows::scroll
