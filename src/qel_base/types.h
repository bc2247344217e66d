// The native types of the library's components and modules, declared here
// so that the registration names their identities before each family
// defines its type. A family defines its class in the namespace declared
// here; the switch family's namespace is `switch_`, its type name keeps the
// word.
#pragma once

namespace qel_base {
namespace accordion {
class Accordion;
class AccordionItem;
class AccordionHeader;
class AccordionTrigger;
class AccordionPanel;
}  // namespace accordion
namespace avatar {
class Avatar;
class AvatarGroup;
}  // namespace avatar
namespace button {
class Button;
}
namespace link {
class Link;
}
namespace checkbox {
class Checkbox;
}
namespace collapsible {
class Collapsible;
}
namespace pagination {
class Pagination;
}
namespace radio {
class Radio;
class RadioGroup;
}  // namespace radio
namespace slider {
class Slider;
}
namespace scrollbar {
class Scrollbar;
}
namespace switch_ {
class Switch;
}
namespace progress {
class Progress;
}
namespace tabs {
class Tab;
class Tabs;
}  // namespace tabs
namespace toggle {
class Toggle;
class ToggleGroup;
}  // namespace toggle
namespace title_bar {
class TitleBar;
}
namespace toolbar {
class Toolbar;
class ToolbarGroup;
class ToolbarSeparator;
}  // namespace toolbar
namespace popover {
class Popover;
}
namespace hover_card {
class HoverCard;
}
namespace sheet {
class Sheet;
}
namespace tooltip {
class Tooltip;
}
}  // namespace qel_base
