// The Windows numbers of the automation core under their Windows spelling,
// as providers answer them and callers and tests compare them: property,
// pattern, event and control-type ids, landmark and heading-level values,
// the enumerations the provider methods take or answer, and the HRESULTs
// providers answer with.
#pragma once

#include <cstdint>

#include "os/status.h"

namespace os::accessibility {

// The object id of WM_GETOBJECT that asks for the automation root, and the
// first element of a runtime id that the core completes with the window's
// own part.
inline constexpr int32_t UiaRootObjectId = -25;
// A node with id 7 in the test tree answers {3, 7}: the marker first, then a number that is unique
// only within its window. The window's part has to be added before ids from two windows can be
// compared.
inline constexpr int32_t UiaAppendRuntimeId = 3;

// HRESULTs. The three UIA_E_ values share their numbers with older COM+
// event codes, whose system texts are what system_message gives (0x80040200
// has none).
inline constexpr HResult UIA_E_ELEMENTNOTENABLED{static_cast<int32_t>(0x80040200u)};
// The literal is above INT32_MAX, so it is written unsigned and cast. The result is negative,
// which is what makes an HRESULT a failure. Callers use this code for an element that is gone, as
// opposed to one that refuses a call.
inline constexpr HResult UIA_E_ELEMENTNOTAVAILABLE{static_cast<int32_t>(0x80040201u)};
// Default answer of the methods in Patterns: the element exists but does not serve that pattern.
// It must stay distinct from UIA_E_ELEMENTNOTAVAILABLE, after which no call on the element can
// succeed.
inline constexpr HResult UIA_E_NOTSUPPORTED{static_cast<int32_t>(0x80040204u)};
using os::E_INVALIDARG;
using os::E_OUTOFMEMORY;
using os::E_POINTER;
using os::S_OK;

// ProviderOptions.
inline constexpr uint32_t ProviderOptions_ClientSideProvider = 0x1;
// The options are single bits, joined with | and tested with &. Server side together with COM
// threading gives 0x2 | 0x20 = 0x22.
inline constexpr uint32_t ProviderOptions_ServerSideProvider = 0x2;
inline constexpr uint32_t ProviderOptions_UseComThreading = 0x20;

// Property ids.
inline constexpr int32_t UIA_RuntimeIdPropertyId = 30000;
// Variant has no alternative for a rectangle, so a provider gives its bounds through
// Fragment::bounding_rectangle and not as a property value.
inline constexpr int32_t UIA_BoundingRectanglePropertyId = 30001;
// The value is one of the UIA_*ControlTypeId numbers below, held in the int32_t alternative of
// Variant.
inline constexpr int32_t UIA_ControlTypePropertyId = 30003;
inline constexpr int32_t UIA_LocalizedControlTypePropertyId = 30004;
inline constexpr int32_t UIA_NamePropertyId = 30005;
// Boolean properties must be stored as bool. Variant keeps bool and int32_t as separate
// alternatives, so a 1 stored as an integer is not the same value as true.
inline constexpr int32_t UIA_HasKeyboardFocusPropertyId = 30008;
inline constexpr int32_t UIA_IsKeyboardFocusablePropertyId = 30009;
inline constexpr int32_t UIA_IsEnabledPropertyId = 30010;
inline constexpr int32_t UIA_AutomationIdPropertyId = 30011;
// Property ids have gaps (30011 is followed here by 30013), so an id cannot be worked out from its
// neighbour; each one carries its own Windows number.
inline constexpr int32_t UIA_HelpTextPropertyId = 30013;
inline constexpr int32_t UIA_IsControlElementPropertyId = 30016;
inline constexpr int32_t UIA_IsContentElementPropertyId = 30017;
inline constexpr int32_t UIA_IsPasswordPropertyId = 30019;
inline constexpr int32_t UIA_NativeWindowHandlePropertyId = 30020;
inline constexpr int32_t UIA_IsOffscreenPropertyId = 30022;
inline constexpr int32_t UIA_OrientationPropertyId = 30023;
inline constexpr int32_t UIA_FrameworkIdPropertyId = 30024;
inline constexpr int32_t UIA_ItemStatusPropertyId = 30026;
// Properties that belong to a pattern are spelled pattern first, then property: Value.Value here,
// Value.IsReadOnly next, and RangeValue.Value after that. They let a client read pattern state
// through property_value without asking for the pattern.
inline constexpr int32_t UIA_ValueValuePropertyId = 30045;
inline constexpr int32_t UIA_ValueIsReadOnlyPropertyId = 30046;
// A number in the double alternative of Variant, unlike the Value pattern's text.
inline constexpr int32_t UIA_RangeValueValuePropertyId = 30047;
inline constexpr int32_t UIA_ExpandCollapseExpandCollapseStatePropertyId = 30070;
inline constexpr int32_t UIA_SelectionItemIsSelectedPropertyId = 30079;
// Holds a ToggleState_* number as int32_t, not a bool, because the state has a third value,
// ToggleState_Indeterminate.
inline constexpr int32_t UIA_ToggleToggleStatePropertyId = 30086;
inline constexpr int32_t UIA_AriaPropertiesPropertyId = 30102;
inline constexpr int32_t UIA_IsDataValidForFormPropertyId = 30103;
// The one property here whose value is an array of elements, so it uses the
// std::vector<Ref<Provider>> alternative of Variant.
inline constexpr int32_t UIA_ControllerForPropertyId = 30104;
inline constexpr int32_t UIA_ProviderDescriptionPropertyId = 30107;
inline constexpr int32_t UIA_LiveSettingPropertyId = 30135;
// A plain depth in a hierarchy such as a tree. Headings use UIA_HeadingLevelPropertyId instead,
// whose values are HeadingLevel_* ids: a second-level heading is 80052 there, not 2.
inline constexpr int32_t UIA_LevelPropertyId = 30154;
inline constexpr int32_t UIA_LandmarkTypePropertyId = 30157;
inline constexpr int32_t UIA_LocalizedLandmarkTypePropertyId = 30158;
inline constexpr int32_t UIA_FullDescriptionPropertyId = 30159;
inline constexpr int32_t UIA_HeadingLevelPropertyId = 30173;
inline constexpr int32_t UIA_IsDialogPropertyId = 30174;

// Pattern ids.
inline constexpr int32_t UIA_InvokePatternId = 10000;
inline constexpr int32_t UIA_SelectionPatternId = 10001;
inline constexpr int32_t UIA_ValuePatternId = 10002;
inline constexpr int32_t UIA_RangeValuePatternId = 10003;
inline constexpr int32_t UIA_ScrollPatternId = 10004;
inline constexpr int32_t UIA_ExpandCollapsePatternId = 10005;
// Pattern ids jump from 10005 to 10010 and then to 10015, so they cannot serve as a dense array
// index without a mapping.
inline constexpr int32_t UIA_SelectionItemPatternId = 10010;
inline constexpr int32_t UIA_TogglePatternId = 10015;

// Event ids.
inline constexpr int32_t UIA_StructureChangedEventId = 20002;
inline constexpr int32_t UIA_AutomationPropertyChangedEventId = 20004;
inline constexpr int32_t UIA_AutomationFocusChangedEventId = 20005;
inline constexpr int32_t UIA_Invoke_InvokedEventId = 20009;
inline constexpr int32_t UIA_SelectionItem_ElementSelectedEventId = 20012;
inline constexpr int32_t UIA_NotificationEventId = 20035;

// Control types.
inline constexpr int32_t UIA_ButtonControlTypeId = 50000;
// Control types run without a gap from 50000 to 50040, so a range check can tell whether a number
// is one of them.
inline constexpr int32_t UIA_CalendarControlTypeId = 50001;
inline constexpr int32_t UIA_CheckBoxControlTypeId = 50002;
inline constexpr int32_t UIA_ComboBoxControlTypeId = 50003;
inline constexpr int32_t UIA_EditControlTypeId = 50004;
inline constexpr int32_t UIA_HyperlinkControlTypeId = 50005;
inline constexpr int32_t UIA_ImageControlTypeId = 50006;
inline constexpr int32_t UIA_ListItemControlTypeId = 50007;
inline constexpr int32_t UIA_ListControlTypeId = 50008;
inline constexpr int32_t UIA_MenuControlTypeId = 50009;
inline constexpr int32_t UIA_MenuBarControlTypeId = 50010;
inline constexpr int32_t UIA_MenuItemControlTypeId = 50011;
inline constexpr int32_t UIA_ProgressBarControlTypeId = 50012;
inline constexpr int32_t UIA_RadioButtonControlTypeId = 50013;
inline constexpr int32_t UIA_ScrollBarControlTypeId = 50014;
inline constexpr int32_t UIA_SliderControlTypeId = 50015;
inline constexpr int32_t UIA_SpinnerControlTypeId = 50016;
inline constexpr int32_t UIA_StatusBarControlTypeId = 50017;
inline constexpr int32_t UIA_TabControlTypeId = 50018;
inline constexpr int32_t UIA_TabItemControlTypeId = 50019;
inline constexpr int32_t UIA_TextControlTypeId = 50020;
inline constexpr int32_t UIA_ToolBarControlTypeId = 50021;
inline constexpr int32_t UIA_ToolTipControlTypeId = 50022;
inline constexpr int32_t UIA_TreeControlTypeId = 50023;
inline constexpr int32_t UIA_TreeItemControlTypeId = 50024;
// The type for an element that fits none of the others; a test tree Node starts with it.
inline constexpr int32_t UIA_CustomControlTypeId = 50025;
inline constexpr int32_t UIA_GroupControlTypeId = 50026;
inline constexpr int32_t UIA_ThumbControlTypeId = 50027;
inline constexpr int32_t UIA_DataGridControlTypeId = 50028;
inline constexpr int32_t UIA_DataItemControlTypeId = 50029;
inline constexpr int32_t UIA_DocumentControlTypeId = 50030;
inline constexpr int32_t UIA_SplitButtonControlTypeId = 50031;
inline constexpr int32_t UIA_WindowControlTypeId = 50032;
inline constexpr int32_t UIA_PaneControlTypeId = 50033;
inline constexpr int32_t UIA_HeaderControlTypeId = 50034;
inline constexpr int32_t UIA_HeaderItemControlTypeId = 50035;
inline constexpr int32_t UIA_TableControlTypeId = 50036;
inline constexpr int32_t UIA_TitleBarControlTypeId = 50037;
inline constexpr int32_t UIA_SeparatorControlTypeId = 50038;
inline constexpr int32_t UIA_SemanticZoomControlTypeId = 50039;
inline constexpr int32_t UIA_AppBarControlTypeId = 50040;

// Landmark types.
inline constexpr int32_t UIA_CustomLandmarkTypeId = 80000;
inline constexpr int32_t UIA_FormLandmarkTypeId = 80001;
inline constexpr int32_t UIA_MainLandmarkTypeId = 80002;
inline constexpr int32_t UIA_NavigationLandmarkTypeId = 80003;
inline constexpr int32_t UIA_SearchLandmarkTypeId = 80004;

// Orientation types.
inline constexpr int32_t OrientationType_None = 0;
inline constexpr int32_t OrientationType_Horizontal = 1;
inline constexpr int32_t OrientationType_Vertical = 2;

// Heading levels: HeadingLevel_None, then levels 1 to 9.
inline constexpr int32_t HeadingLevel_None = 80050;
// Level n is HeadingLevel_None + n, so level 4 is 80050 + 4 = 80054. Only the two ends are named;
// n must stay within 1 to 9. "No heading" is 80050 and not zero.
inline constexpr int32_t HeadingLevel1 = 80051;
inline constexpr int32_t HeadingLevel9 = 80059;

// NotificationKind.
inline constexpr int32_t NotificationKind_ItemAdded = 0;
inline constexpr int32_t NotificationKind_ItemRemoved = 1;
inline constexpr int32_t NotificationKind_ActionCompleted = 2;
inline constexpr int32_t NotificationKind_ActionAborted = 3;
inline constexpr int32_t NotificationKind_Other = 4;

// NotificationProcessing.
inline constexpr int32_t NotificationProcessing_ImportantAll = 0;
inline constexpr int32_t NotificationProcessing_ImportantMostRecent = 1;
inline constexpr int32_t NotificationProcessing_All = 2;
inline constexpr int32_t NotificationProcessing_MostRecent = 3;
inline constexpr int32_t NotificationProcessing_CurrentThenMostRecent = 4;

// StructureChangeType.
inline constexpr int32_t StructureChangeType_ChildAdded = 0;
inline constexpr int32_t StructureChangeType_ChildRemoved = 1;
inline constexpr int32_t StructureChangeType_ChildrenInvalidated = 2;
inline constexpr int32_t StructureChangeType_ChildrenBulkAdded = 3;
inline constexpr int32_t StructureChangeType_ChildrenBulkRemoved = 4;
inline constexpr int32_t StructureChangeType_ChildrenReordered = 5;

// NavigateDirection.
inline constexpr int32_t NavigateDirection_Parent = 0;
// At the end of a row of siblings a provider answers S_OK with a null element, so a client walking
// the tree must test the pointer as well as the HRESULT.
inline constexpr int32_t NavigateDirection_NextSibling = 1;
inline constexpr int32_t NavigateDirection_PreviousSibling = 2;
inline constexpr int32_t NavigateDirection_FirstChild = 3;
inline constexpr int32_t NavigateDirection_LastChild = 4;

// ToggleState.
inline constexpr int32_t ToggleState_Off = 0;
inline constexpr int32_t ToggleState_On = 1;
inline constexpr int32_t ToggleState_Indeterminate = 2;

// ExpandCollapseState.
inline constexpr int32_t ExpandCollapseState_Collapsed = 0;
inline constexpr int32_t ExpandCollapseState_Expanded = 1;
inline constexpr int32_t ExpandCollapseState_PartiallyExpanded = 2;
// An element with nothing to expand, which differs from Collapsed, where there is hidden content
// to show.
inline constexpr int32_t ExpandCollapseState_LeafNode = 3;

// ScrollAmount, and the percentage of an axis that does not scroll.
inline constexpr int32_t ScrollAmount_LargeDecrement = 0;
inline constexpr int32_t ScrollAmount_SmallDecrement = 1;
// The neutral amount is 2, not 0: a zeroed argument means LargeDecrement and would scroll. To move
// only the vertical axis one small step forward, call scroll(ScrollAmount_NoAmount,
// ScrollAmount_SmallIncrement), which is scroll(2, 4).
inline constexpr int32_t ScrollAmount_NoAmount = 2;
inline constexpr int32_t ScrollAmount_LargeIncrement = 3;
inline constexpr int32_t ScrollAmount_SmallIncrement = 4;
// Lies outside the valid 0 to 100, so it cannot be mistaken for a position. A double holds -1
// exactly, so comparing with == works.
inline constexpr double UIA_ScrollPatternNoScroll = -1;

// LiveSetting.
inline constexpr int32_t LiveSetting_Off = 0;
inline constexpr int32_t LiveSetting_Polite = 1;
inline constexpr int32_t LiveSetting_Assertive = 2;

}  // namespace os::accessibility
