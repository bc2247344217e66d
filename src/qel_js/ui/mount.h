// `mount`, the export of module "qel" with which an application starts its
// user interface: it calls the root component inside a fresh reactive owner
// and inserts what the component returns under the document's root node.
//
// The runner's UI thread always gives the application its main window, so
// the mounted tree goes straight under the root node (node 1, the main
// window's content); no window element is made for it.
//
// Under hot update, a mount made while a module is evaluated is filed with
// that module; when the module's next evaluation mounts the same component
// without options, the mount is kept and its dispose function answered
// again, and when it mounts something else, the old mounts are disposed
// before the new one is made.
#pragma once

#include "quickjs.h"

namespace qel_js::inline ui::mount {

// mount(component, options) -> dispose function. `options` reaches the
// component as its props when it is an object (an empty object otherwise).
// Throws what the component or the insertion throws, after disposing the
// new owner.
JSValue mount(JSContext* ctx, JSValueConst this_value, int argc, JSValueConst* argv) noexcept;

}  // namespace qel_js::ui::mount
