// An element's or a canvas node's accessibility role: one byte, 47 roles
// numbered 0 to 46. The script names a role by its lower-case name (the
// `role` prop, "imagebutton"); the request text form prints the variant's
// name ("ImageButton").
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qel_core::records {

enum class AccessibilityRole : std::uint8_t {
  None = 0,
  Button,
  Link,
  Search,
  Textbox,
  Image,
  ImageButton,
  KeyboardKey,
  Text,
  Adjustable,
  Header,
  Summary,
  Alert,
  Checkbox,
  Combobox,
  Menu,
  Menubar,
  Menuitem,
  Progressbar,
  Radio,
  Radiogroup,
  Scrollbar,
  Spinbutton,
  Switch,
  Tab,
  Tablist,
  Timer,
  Toolbar,
  List,
  Grid,
  Table,
  Row,
  Cell,
  ColumnHeader,
  RowGroup,
  Listbox,
  Option,
  Group,
  Region,
  Navigation,
  Tree,
  TreeItem,
  MenuItemCheckbox,
  MenuItemRadio,
  Dialog,
  AlertDialog,
  TabPanel,
};

inline constexpr std::size_t kAccessibilityRoleCount = 47;

// The script's names, by code.
inline constexpr std::array<std::string_view, kAccessibilityRoleCount> kAccessibilityRoleNames = {
    "none",        "button",       "link",       "search",     "textbox",      "image",
    "imagebutton", "keyboardkey",  "text",       "adjustable", "header",       "summary",
    "alert",       "checkbox",     "combobox",   "menu",       "menubar",      "menuitem",
    "progressbar", "radio",        "radiogroup", "scrollbar",  "spinbutton",   "switch",
    "tab",         "tablist",      "timer",      "toolbar",    "list",         "grid",
    "table",       "row",          "cell",       "columnheader", "rowgroup",   "listbox",
    "option",      "group",        "region",     "navigation", "tree",         "treeitem",
    "menuitemcheckbox", "menuitemradio", "dialog", "alertdialog", "tabpanel"};

// The text form's names, by code.
inline constexpr std::array<std::string_view, kAccessibilityRoleCount> kAccessibilityRoleVariants = {
    "None",        "Button",       "Link",       "Search",     "Textbox",      "Image",
    "ImageButton", "KeyboardKey",  "Text",       "Adjustable", "Header",       "Summary",
    "Alert",       "Checkbox",     "Combobox",   "Menu",       "Menubar",      "Menuitem",
    "Progressbar", "Radio",        "Radiogroup", "Scrollbar",  "Spinbutton",   "Switch",
    "Tab",         "Tablist",      "Timer",      "Toolbar",    "List",         "Grid",
    "Table",       "Row",          "Cell",       "ColumnHeader", "RowGroup",   "Listbox",
    "Option",      "Group",        "Region",     "Navigation", "Tree",         "TreeItem",
    "MenuItemCheckbox", "MenuItemRadio", "Dialog", "AlertDialog", "TabPanel"};

static_assert(static_cast<std::size_t>(AccessibilityRole::TabPanel) + 1 == kAccessibilityRoleCount);

// The variant's name; a byte past the last role prints as "None", the role
// an unknown name gives.
constexpr std::string_view role_variant(AccessibilityRole role) {
  const auto code = static_cast<std::size_t>(role);
  return code < kAccessibilityRoleCount ? kAccessibilityRoleVariants[code] : kAccessibilityRoleVariants[0];
}

}  // namespace qel_core::records
