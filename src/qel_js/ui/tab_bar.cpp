/*
 * Builds the tab bar's component descriptor once, on the first call, and returns a reference to
 * that same constant object on later calls, so callers can keep the reference.
 */
#include "qel_js/ui/tab_bar.h"

#include "qel_js/modules/exports.h"

namespace qel_js::inline ui::tab_bar {

using modules::loader::ComponentDescriptor;
using modules::loader::PropRole;

const ComponentDescriptor& descriptor() {
  static const ComponentDescriptor made = [] {
    ComponentDescriptor d;
    d.script_name = "TabBar";
    d.type_name = "qel_core::mobile::TabBar";
    d.props = {{"items", PropRole::Plain}, {"selectedIndex", PropRole::Plain}, {"hidden", PropRole::Plain}};
    d.events = {"onChange"};
    return d;
  }();
  return made;
}

}  // namespace qel_js::ui::tab_bar
