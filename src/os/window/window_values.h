// The Windows numbers of the window system: messages, styles, flags, codes
// and metrics, under their Windows spelling, as callers compare them.
#pragma once

#include <cstdint>

namespace os::window {

// Messages.
inline constexpr uint32_t WM_NULL = 0x0000;
// The messages run roughly by number but not strictly: WM_GETOBJECT (0x003D) stands after
// WM_WINDOWPOSCHANGED (0x0047), and the theme and IME groups are out of sequence too. Look for a
// value by number before adding one, since two names with one value cannot both be cases of a
// switch.
inline constexpr uint32_t WM_CREATE = 0x0001;
inline constexpr uint32_t WM_DESTROY = 0x0002;
inline constexpr uint32_t WM_MOVE = 0x0003;
// The wParam is one of the SIZE_ kinds below; the lParam packs the new client width in its low
// word and the height in its high word.
inline constexpr uint32_t WM_SIZE = 0x0005;
inline constexpr uint32_t WM_ACTIVATE = 0x0006;
inline constexpr uint32_t WM_SETFOCUS = 0x0007;
inline constexpr uint32_t WM_KILLFOCUS = 0x0008;
inline constexpr uint32_t WM_ENABLE = 0x000A;
inline constexpr uint32_t WM_PAINT = 0x000F;
inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_QUERYENDSESSION = 0x0011;
// Ends a message loop: GetMessage returns zero when it takes this one from the queue, so it
// belongs to the thread and not to a window procedure.
inline constexpr uint32_t WM_QUIT = 0x0012;
inline constexpr uint32_t WM_ERASEBKGND = 0x0014;
inline constexpr uint32_t WM_SYSCOLORCHANGE = 0x0015;
inline constexpr uint32_t WM_ENDSESSION = 0x0016;
inline constexpr uint32_t WM_SHOWWINDOW = 0x0018;
inline constexpr uint32_t WM_SETTINGCHANGE = 0x001A;
inline constexpr uint32_t WM_ACTIVATEAPP = 0x001C;
inline constexpr uint32_t WM_TIMECHANGE = 0x001E;
// The lParam's low word carries a hit-test code (HTCLIENT, HTLEFT and so on) and its high word the
// mouse message that caused it.
inline constexpr uint32_t WM_SETCURSOR = 0x0020;
inline constexpr uint32_t WM_MOUSEACTIVATE = 0x0021;
inline constexpr uint32_t WM_GETMINMAXINFO = 0x0024;
// Sent before a change of position, size or order, while the receiver can still edit the request;
// WM_WINDOWPOSCHANGED reports the result. SWP_NOSENDCHANGING suppresses this first message.
inline constexpr uint32_t WM_WINDOWPOSCHANGING = 0x0046;
inline constexpr uint32_t WM_WINDOWPOSCHANGED = 0x0047;
inline constexpr uint32_t WM_GETOBJECT = 0x003D;
inline constexpr uint32_t WM_COPYDATA = 0x004A;
inline constexpr uint32_t WM_CONTEXTMENU = 0x007B;
inline constexpr uint32_t WM_DISPLAYCHANGE = 0x007E;
inline constexpr uint32_t WM_GETICON = 0x007F;
inline constexpr uint32_t WM_SETICON = 0x0080;
inline constexpr uint32_t WM_NCCREATE = 0x0081;
// Comes after WM_DESTROY and is the last message a window gets, so per-window state that the
// procedure still uses has to live until here.
inline constexpr uint32_t WM_NCDESTROY = 0x0082;
inline constexpr uint32_t WM_THEMECHANGED = 0x031A;
inline constexpr uint32_t WM_DWMCOLORIZATIONCOLORCHANGED = 0x0320;
inline constexpr uint32_t WM_NCCALCSIZE = 0x0083;
inline constexpr uint32_t WM_NCHITTEST = 0x0084;
inline constexpr uint32_t WM_NCPAINT = 0x0085;
inline constexpr uint32_t WM_NCACTIVATE = 0x0086;
// Each non-client mouse message is its client counterpart minus 0x160: 0x0200 - 0x160 = 0x00A0 for
// the move, 0x020B - 0x160 = 0x00AB for the X button. The hole at 0x00AA falls where the wheel
// (0x020A) would map. Here the wParam is a hit-test code, not MK_ flags, and the point is in
// screen coordinates.
inline constexpr uint32_t WM_NCMOUSEMOVE = 0x00A0;
inline constexpr uint32_t WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr uint32_t WM_NCLBUTTONUP = 0x00A2;
inline constexpr uint32_t WM_NCLBUTTONDBLCLK = 0x00A3;
inline constexpr uint32_t WM_NCRBUTTONDOWN = 0x00A4;
inline constexpr uint32_t WM_NCRBUTTONUP = 0x00A5;
inline constexpr uint32_t WM_NCRBUTTONDBLCLK = 0x00A6;
inline constexpr uint32_t WM_NCMBUTTONDOWN = 0x00A7;
inline constexpr uint32_t WM_NCMBUTTONUP = 0x00A8;
inline constexpr uint32_t WM_NCMBUTTONDBLCLK = 0x00A9;
inline constexpr uint32_t WM_NCXBUTTONDOWN = 0x00AB;
inline constexpr uint32_t WM_NCXBUTTONUP = 0x00AC;
inline constexpr uint32_t WM_NCXBUTTONDBLCLK = 0x00AD;
inline constexpr uint32_t WM_KEYDOWN = 0x0100;
inline constexpr uint32_t WM_KEYUP = 0x0101;
inline constexpr uint32_t WM_CHAR = 0x0102;
inline constexpr uint32_t WM_DEADCHAR = 0x0103;
// The four system key messages are the plain ones plus 4, in the same order: WM_KEYDOWN 0x0100
// becomes 0x0104 and WM_DEADCHAR 0x0103 becomes 0x0107.
inline constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
inline constexpr uint32_t WM_SYSKEYUP = 0x0105;
inline constexpr uint32_t WM_SYSCHAR = 0x0106;
inline constexpr uint32_t WM_SYSDEADCHAR = 0x0107;
// Bounds for filtering a queue by range, both inclusive. The first equals WM_KEYDOWN, so a switch
// cannot hold both names. The IME composition messages (0x010D to 0x010F) lie past the upper bound
// and need their own range.
inline constexpr uint32_t WM_KEYFIRST = 0x0100;
inline constexpr uint32_t WM_KEYLAST = 0x0109;
inline constexpr uint32_t WM_COMMAND = 0x0111;
inline constexpr uint32_t WM_SYSCOMMAND = 0x0112;
inline constexpr uint32_t WM_TIMER = 0x0113;
// Lower bound of the mouse range, equal to WM_MOUSEMOVE. The non-client mouse messages and the two
// leave messages are outside this range.
inline constexpr uint32_t WM_MOUSEFIRST = 0x0200;
inline constexpr uint32_t WM_MOUSEMOVE = 0x0200;
// Left, right and middle each take three numbers, down, up and double click, so the right button
// is 0x0201 + 3 = 0x0204. The wheel at 0x020A breaks the step, and the X buttons start one later,
// at 0x020B, sharing one set of messages.
inline constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr uint32_t WM_LBUTTONUP = 0x0202;
inline constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
inline constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
inline constexpr uint32_t WM_RBUTTONUP = 0x0205;
inline constexpr uint32_t WM_RBUTTONDBLCLK = 0x0206;
inline constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
inline constexpr uint32_t WM_MBUTTONUP = 0x0208;
inline constexpr uint32_t WM_MBUTTONDBLCLK = 0x0209;
// The signed rotation is in the wParam's high word and the MK_ flags in its low word. Unlike the
// button messages, the lParam holds screen coordinates, so it needs converting before use against
// the client area.
inline constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
inline constexpr uint32_t WM_XBUTTONDOWN = 0x020B;
inline constexpr uint32_t WM_XBUTTONUP = 0x020C;
inline constexpr uint32_t WM_XBUTTONDBLCLK = 0x020D;
inline constexpr uint32_t WM_MOUSEHWHEEL = 0x020E;
// Equal to WM_MOUSEHWHEEL, so a filter up to this bound takes in the horizontal wheel.
inline constexpr uint32_t WM_MOUSELAST = 0x020E;
// The wParam names the dragged edge (a WMSZ_ value) and the lParam points to the proposed screen
// rectangle, which the receiver may change.
inline constexpr uint32_t WM_SIZING = 0x0214;
inline constexpr uint32_t WM_CAPTURECHANGED = 0x0215;
inline constexpr uint32_t WM_MOVING = 0x0216;
inline constexpr uint32_t WM_ENTERSIZEMOVE = 0x0231;
inline constexpr uint32_t WM_EXITSIZEMOVE = 0x0232;
inline constexpr uint32_t WM_POINTERUPDATE = 0x0245;
inline constexpr uint32_t WM_POINTERDOWN = 0x0246;
inline constexpr uint32_t WM_POINTERUP = 0x0247;
inline constexpr uint32_t WM_POINTERCAPTURECHANGED = 0x024C;
inline constexpr uint32_t WM_NCMOUSELEAVE = 0x02A2;
inline constexpr uint32_t WM_MOUSELEAVE = 0x02A3;
inline constexpr uint32_t WM_IME_STARTCOMPOSITION = 0x010D;
inline constexpr uint32_t WM_IME_ENDCOMPOSITION = 0x010E;
inline constexpr uint32_t WM_IME_COMPOSITION = 0x010F;
inline constexpr uint32_t WM_IME_SETCONTEXT = 0x0281;
inline constexpr uint32_t WM_IME_NOTIFY = 0x0282;
inline constexpr uint32_t WM_IME_CHAR = 0x0286;
inline constexpr uint32_t WM_IME_REQUEST = 0x0288;
inline constexpr uint32_t WM_DPICHANGED = 0x02E0;
// Private messages of a window class start here and run to 0x7FFF. Another class may give the same
// number a different meaning, so these are not fit for broadcasting.
inline constexpr uint32_t WM_USER = 0x0400;
// Application messages run from here to 0xBFFF, clear of the range that window classes use for
// themselves.
inline constexpr uint32_t WM_APP = 0x8000;

// Window styles.
inline constexpr uint32_t WS_OVERLAPPED = 0x0000'0000;
// The top bit, hence the unsigned type. WS_OVERLAPPED is zero and cannot be tested with a mask: a
// window is overlapped when neither this bit nor WS_CHILD is set.
inline constexpr uint32_t WS_POPUP = 0x8000'0000;
inline constexpr uint32_t WS_CHILD = 0x4000'0000;
inline constexpr uint32_t WS_MINIMIZE = 0x2000'0000;
inline constexpr uint32_t WS_VISIBLE = 0x1000'0000;
inline constexpr uint32_t WS_DISABLED = 0x0800'0000;
inline constexpr uint32_t WS_CLIPSIBLINGS = 0x0400'0000;
inline constexpr uint32_t WS_CLIPCHILDREN = 0x0200'0000;
inline constexpr uint32_t WS_MAXIMIZE = 0x0100'0000;
// Two bits, so compare the masked value with the whole constant. A window with only WS_BORDER
// gives 0x0080'0000 under this mask, which is nonzero although it has no caption.
inline constexpr uint32_t WS_CAPTION = 0x00C0'0000;  // WS_BORDER | WS_DLGFRAME
inline constexpr uint32_t WS_BORDER = 0x0080'0000;
inline constexpr uint32_t WS_DLGFRAME = 0x0040'0000;
inline constexpr uint32_t WS_SYSMENU = 0x0008'0000;
inline constexpr uint32_t WS_THICKFRAME = 0x0004'0000;
inline constexpr uint32_t WS_MINIMIZEBOX = 0x0002'0000;
inline constexpr uint32_t WS_MAXIMIZEBOX = 0x0001'0000;
// The sum of caption 0x00C0'0000, system menu 0x0008'0000, sizing frame 0x0004'0000 and the two
// boxes 0x0003'0000. Test the single bits when asking about one feature.
inline constexpr uint32_t WS_OVERLAPPEDWINDOW = 0x00CF'0000;
// Extended styles live in a word of their own and reuse the bits of the plain styles:
// WS_EX_APPWINDOW equals WS_THICKFRAME and WS_EX_LAYERED equals WS_SYSMENU. Mixing the two words
// compiles but sets unrelated features.
inline constexpr uint32_t WS_EX_DLGMODALFRAME = 0x0000'0001;
inline constexpr uint32_t WS_EX_TOPMOST = 0x0000'0008;
inline constexpr uint32_t WS_EX_TRANSPARENT = 0x0000'0020;
inline constexpr uint32_t WS_EX_TOOLWINDOW = 0x0000'0080;
inline constexpr uint32_t WS_EX_CLIENTEDGE = 0x0000'0200;
inline constexpr uint32_t WS_EX_APPWINDOW = 0x0004'0000;
inline constexpr uint32_t WS_EX_LAYERED = 0x0008'0000;
inline constexpr uint32_t WS_EX_NOREDIRECTIONBITMAP = 0x0020'0000;
inline constexpr uint32_t WS_EX_NOACTIVATE = 0x0800'0000;
// The smallest 32-bit integer, -2147483648, used as a marker and not as a coordinate. The literal
// is unsigned and does not fit int32_t, hence the cast. Check for it before doing arithmetic on a
// position or size.
inline constexpr int32_t CW_USEDEFAULT = static_cast<int32_t>(0x8000'0000u);

// Class styles.
inline constexpr uint32_t CS_VREDRAW = 0x0001;
inline constexpr uint32_t CS_HREDRAW = 0x0002;
// Windows sends the double-click messages only to classes with this style; without it, the second
// press arrives as another button-down.
inline constexpr uint32_t CS_DBLCLKS = 0x0008;

// show_window commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
// Same value as SW_SHOWMAXIMIZED, so only one of the two names can be a case label. The commands
// are a plain enumeration and are compared whole, not masked.
inline constexpr int SW_MAXIMIZE = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
// Minimizes without activating, as against SW_SHOWMINIMIZED, which activates the window it
// minimizes.
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;
inline constexpr int SW_SHOWDEFAULT = 10;

// set_window_pos flags.
inline constexpr uint32_t SWP_NOSIZE = 0x0001;
// The SWP_NO flags switch work off, so a call with zero flags moves, sizes, reorders and
// activates. To recalculate only the frame, combine 0x0001, 0x0002, 0x0004, 0x0010 and
// SWP_FRAMECHANGED 0x0020, which gives 0x0037.
inline constexpr uint32_t SWP_NOMOVE = 0x0002;
inline constexpr uint32_t SWP_NOZORDER = 0x0004;
inline constexpr uint32_t SWP_NOREDRAW = 0x0008;
inline constexpr uint32_t SWP_NOACTIVATE = 0x0010;
inline constexpr uint32_t SWP_FRAMECHANGED = 0x0020;
inline constexpr uint32_t SWP_SHOWWINDOW = 0x0040;
inline constexpr uint32_t SWP_HIDEWINDOW = 0x0080;
inline constexpr uint32_t SWP_NOOWNERZORDER = 0x0200;
inline constexpr uint32_t SWP_NOSENDCHANGING = 0x0400;
// In WM_WINDOWPOSCHANGED only: the client area kept its size / its origin
// (a frame change may move or size it while the window stays).
inline constexpr uint32_t SWP_NOCLIENTSIZE = 0x0800;
inline constexpr uint32_t SWP_NOCLIENTMOVE = 0x1000;

// WM_SIZE kinds, WM_ACTIVATE states, WM_MOUSEACTIVATE answers.
inline constexpr uint32_t SIZE_RESTORED = 0;
inline constexpr uint32_t SIZE_MINIMIZED = 1;
inline constexpr uint32_t SIZE_MAXIMIZED = 2;
inline constexpr uint32_t WA_INACTIVE = 0;
// The state is only the low word of WM_ACTIVATE's wParam; the high word is nonzero when the window
// is minimized. Comparing the whole wParam would miss an activated minimized window.
inline constexpr uint32_t WA_ACTIVE = 1;
inline constexpr uint32_t WA_CLICKACTIVE = 2;
// These are results returned from a window procedure, hence the signed 64-bit type. The two EAT
// answers also discard the click that caused the question.
inline constexpr int64_t MA_ACTIVATE = 1;
inline constexpr int64_t MA_ACTIVATEANDEAT = 2;
inline constexpr int64_t MA_NOACTIVATE = 3;
inline constexpr int64_t MA_NOACTIVATEANDEAT = 4;

// Mouse messages: the wParam flags of the buttons and modifiers held, the
// X buttons (the high word of the X button messages), the wheel's step.
inline constexpr uint32_t MK_LBUTTON = 0x0001;
// These bits are not virtual key codes: the middle button is 0x0010 here and 0x04 as VK_MBUTTON.
// Several may be set at once, so test them with a mask.
inline constexpr uint32_t MK_RBUTTON = 0x0002;
inline constexpr uint32_t MK_SHIFT = 0x0004;
inline constexpr uint32_t MK_CONTROL = 0x0008;
inline constexpr uint32_t MK_MBUTTON = 0x0010;
inline constexpr uint32_t MK_XBUTTON1 = 0x0020;
inline constexpr uint32_t MK_XBUTTON2 = 0x0040;
// A button number, not an MK_ flag. Shifting it left by five gives the flag: 1 becomes 0x0020
// (MK_XBUTTON1) and 2 becomes 0x0040 (MK_XBUTTON2).
inline constexpr uint32_t XBUTTON1 = 0x0001;
inline constexpr uint32_t XBUTTON2 = 0x0002;
// Signed because rotation has a direction. The high word 0xFF88 has to be read as a signed 16-bit
// number to give -120, one notch back. Fine wheels and touchpads send smaller amounts, which have
// to be added up until they reach a full step.
inline constexpr int32_t WHEEL_DELTA = 120;
// The extra info of a mouse message the system made from pen or touch
// input: the signature in the upper three bytes (compared under the mask),
// the touch bit in the low byte.
inline constexpr uint32_t MI_WP_SIGNATURE = 0xFF51'5700;
// An extra info of 0xFF51'5783 masks to 0xFF51'5700 and so matches the signature; its 0x80 bit is
// set, so it came from touch. With 0xFF51'5703 the signature matches but the bit is clear, which
// means pen. Test the touch bit only after the signature matches.
inline constexpr uint32_t SIGNATURE_MASK = 0xFFFF'FF00;
inline constexpr uint32_t MI_WP_TOUCH = 0x80;

// track_mouse_event flags.
inline constexpr uint32_t TME_HOVER = 0x0000'0001;
// Tracking ends once the leave message is delivered, so it has to be requested again when the
// pointer returns.
inline constexpr uint32_t TME_LEAVE = 0x0000'0002;
// Combined with TME_LEAVE, this asks for WM_NCMOUSELEAVE instead of WM_MOUSELEAVE.
inline constexpr uint32_t TME_NONCLIENT = 0x0000'0010;
// Combined with the flags of the request to be withdrawn; alone it does not say which tracking to
// stop.
inline constexpr uint32_t TME_CANCEL = 0x8000'0000;

// System cursors.
inline constexpr uint32_t IDC_ARROW = 32512;
inline constexpr uint32_t IDC_IBEAM = 32513;
inline constexpr uint32_t IDC_WAIT = 32514;
inline constexpr uint32_t IDC_CROSS = 32515;
// The numbers jump from 32515 to 32642 and skip 32647, so a table of cursors has to be keyed by
// value and not indexed by offset.
inline constexpr uint32_t IDC_SIZENWSE = 32642;
inline constexpr uint32_t IDC_SIZENESW = 32643;
inline constexpr uint32_t IDC_SIZEWE = 32644;
inline constexpr uint32_t IDC_SIZENS = 32645;
inline constexpr uint32_t IDC_SIZEALL = 32646;
inline constexpr uint32_t IDC_NO = 32648;
inline constexpr uint32_t IDC_HAND = 32649;
inline constexpr uint32_t IDC_APPSTARTING = 32650;
inline constexpr uint32_t IDC_HELP = 32651;

// Hit-test codes.
inline constexpr int64_t HTERROR = -2;
// Negative, hence the signed type. When a code travels in the low word of an lParam, -1 appears as
// 0xFFFF and needs sign extension before this comparison.
inline constexpr int64_t HTTRANSPARENT = -1;
inline constexpr int64_t HTNOWHERE = 0;
inline constexpr int64_t HTCLIENT = 1;
inline constexpr int64_t HTCAPTION = 2;
inline constexpr int64_t HTSYSMENU = 3;
inline constexpr int64_t HTMENU = 5;
// The eight sizing edges are contiguous from 10 to 17, so a range test finds them. Subtracting 9
// gives the matching WMSZ_ edge: HTLEFT 10 becomes 1 and HTBOTTOMRIGHT 17 becomes 8. Renumbering
// either group would break that relation.
inline constexpr int64_t HTLEFT = 10;
inline constexpr int64_t HTRIGHT = 11;
inline constexpr int64_t HTTOP = 12;
inline constexpr int64_t HTTOPLEFT = 13;
inline constexpr int64_t HTTOPRIGHT = 14;
inline constexpr int64_t HTBOTTOM = 15;
inline constexpr int64_t HTBOTTOMLEFT = 16;
inline constexpr int64_t HTBOTTOMRIGHT = 17;
// The edge of a window that cannot be sized; it sits just past the sizing range and has no WMSZ_
// counterpart.
inline constexpr int64_t HTBORDER = 18;
inline constexpr int64_t HTMINBUTTON = 8;
inline constexpr int64_t HTMAXBUTTON = 9;
inline constexpr int64_t HTCLOSE = 20;

// System commands (the low four bits are the system's own).
inline constexpr uint32_t SC_SIZE = 0xF000;
// Mask the wParam with 0xFFF0 before comparing. A value of 0xF012 is still a move, since 0xF012 &
// 0xFFF0 is 0xF010, but a direct comparison would miss it.
inline constexpr uint32_t SC_MOVE = 0xF010;
inline constexpr uint32_t SC_MINIMIZE = 0xF020;
inline constexpr uint32_t SC_MAXIMIZE = 0xF030;
inline constexpr uint32_t SC_CLOSE = 0xF060;
inline constexpr uint32_t SC_KEYMENU = 0xF100;
inline constexpr uint32_t SC_RESTORE = 0xF120;

// get_window_long / get_class_long indices.
inline constexpr int GWLP_WNDPROC = -4;
// The named indices are negative because zero and above are byte offsets into the window's extra
// memory. The GWLP_ values are pointer-sized, while the two GWL_ styles are 32-bit.
inline constexpr int GWLP_HWNDPARENT = -8;
inline constexpr int GWLP_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWLP_USERDATA = -21;
// An index into the class record, not the window: it reaches the procedure given at registration,
// whereas GWLP_WNDPROC reaches the one of a single window.
inline constexpr int GCLP_WNDPROC = -24;

// Queues, hooks, timers.
inline constexpr uint32_t PM_NOREMOVE = 0x0000;
// PM_NOREMOVE is zero, so the test is whether this bit is set; a peek without it finds the same
// message again next time.
inline constexpr uint32_t PM_REMOVE = 0x0001;
inline constexpr int WH_GETMESSAGE = 3;
inline constexpr int HC_ACTION = 0;
// The shortest and longest timer periods in milliseconds. A request of 0 or 1 becomes 10, and the
// upper limit is the largest signed 32-bit number.
inline constexpr uint32_t USER_TIMER_MINIMUM = 10;
inline constexpr uint32_t USER_TIMER_MAXIMUM = 0x7FFF'FFFF;
// The posted-message quota of a thread (settable in tests).
inline constexpr uint32_t kDefaultPostedQuota = 10'000;

// Virtual keys.
inline constexpr uint32_t VK_LBUTTON = 0x01;
inline constexpr uint32_t VK_RBUTTON = 0x02;
// A keyboard code in the middle of the mouse buttons, so the range 0x01 to 0x06 is not purely
// mouse input. Codes fit in one byte, which lets a 256-entry table hold the state of the keys.
inline constexpr uint32_t VK_CANCEL = 0x03;
inline constexpr uint32_t VK_MBUTTON = 0x04;
inline constexpr uint32_t VK_XBUTTON1 = 0x05;
inline constexpr uint32_t VK_XBUTTON2 = 0x06;
inline constexpr uint32_t VK_BACK = 0x08;
inline constexpr uint32_t VK_TAB = 0x09;
inline constexpr uint32_t VK_CLEAR = 0x0C;
inline constexpr uint32_t VK_RETURN = 0x0D;
// Key messages carry this side-neutral code; the left and right codes are at 0xA0 + 2 * (code -
// 0x10), plus one for right. Control, 0x11, gives 0xA2 and 0xA3.
inline constexpr uint32_t VK_SHIFT = 0x10;
inline constexpr uint32_t VK_CONTROL = 0x11;
// The Alt key, under its Windows name.
inline constexpr uint32_t VK_MENU = 0x12;
inline constexpr uint32_t VK_PAUSE = 0x13;
inline constexpr uint32_t VK_CAPITAL = 0x14;
inline constexpr uint32_t VK_ESCAPE = 0x1B;
inline constexpr uint32_t VK_SPACE = 0x20;
// Page Up, with VK_NEXT as Page Down.
inline constexpr uint32_t VK_PRIOR = 0x21;
inline constexpr uint32_t VK_NEXT = 0x22;
inline constexpr uint32_t VK_END = 0x23;
inline constexpr uint32_t VK_HOME = 0x24;
inline constexpr uint32_t VK_LEFT = 0x25;
inline constexpr uint32_t VK_UP = 0x26;
inline constexpr uint32_t VK_RIGHT = 0x27;
inline constexpr uint32_t VK_DOWN = 0x28;
inline constexpr uint32_t VK_SNAPSHOT = 0x2C;
inline constexpr uint32_t VK_INSERT = 0x2D;
inline constexpr uint32_t VK_DELETE = 0x2E;
inline constexpr uint32_t VK_LWIN = 0x5B;
inline constexpr uint32_t VK_RWIN = 0x5C;
inline constexpr uint32_t VK_APPS = 0x5D;
// Base of the ten keypad digits: 7 is 0x60 + 7 = 0x67, and the digits end at 0x69, just before
// VK_MULTIPLY. With Num Lock off, the same keys send the navigation codes.
inline constexpr uint32_t VK_NUMPAD0 = 0x60;
inline constexpr uint32_t VK_MULTIPLY = 0x6A;
inline constexpr uint32_t VK_ADD = 0x6B;
inline constexpr uint32_t VK_SUBTRACT = 0x6D;
inline constexpr uint32_t VK_DECIMAL = 0x6E;
inline constexpr uint32_t VK_DIVIDE = 0x6F;
// Base of the function keys: Fn is 0x70 + n - 1, so F4 is 0x73 and F12 is 0x7B.
inline constexpr uint32_t VK_F1 = 0x70;
inline constexpr uint32_t VK_F4 = 0x73;
// Windows sends F10 as WM_SYSKEYDOWN even without Alt, so a handler of WM_KEYDOWN alone does not
// see it.
inline constexpr uint32_t VK_F10 = 0x79;
inline constexpr uint32_t VK_F11 = 0x7A;
inline constexpr uint32_t VK_F12 = 0x7B;
inline constexpr uint32_t VK_NUMLOCK = 0x90;
inline constexpr uint32_t VK_SCROLL = 0x91;
inline constexpr uint32_t VK_LSHIFT = 0xA0;
inline constexpr uint32_t VK_RSHIFT = 0xA1;
inline constexpr uint32_t VK_LCONTROL = 0xA2;
inline constexpr uint32_t VK_RCONTROL = 0xA3;
inline constexpr uint32_t VK_LMENU = 0xA4;
inline constexpr uint32_t VK_RMENU = 0xA5;
inline constexpr uint32_t VK_BROWSER_BACK = 0xA6;
// The numbered OEM codes stand for different characters on different layouts, so text has to come
// from translation and not from the code. Plus, comma, minus and period name the same key
// character on every layout.
inline constexpr uint32_t VK_OEM_1 = 0xBA;
inline constexpr uint32_t VK_OEM_PLUS = 0xBB;
inline constexpr uint32_t VK_OEM_COMMA = 0xBC;
inline constexpr uint32_t VK_OEM_MINUS = 0xBD;
inline constexpr uint32_t VK_OEM_PERIOD = 0xBE;
inline constexpr uint32_t VK_OEM_2 = 0xBF;
inline constexpr uint32_t VK_OEM_3 = 0xC0;
inline constexpr uint32_t VK_OEM_4 = 0xDB;
inline constexpr uint32_t VK_OEM_5 = 0xDC;
inline constexpr uint32_t VK_OEM_6 = 0xDD;
inline constexpr uint32_t VK_OEM_7 = 0xDE;
inline constexpr uint32_t VK_OEM_8 = 0xDF;
inline constexpr uint32_t VK_OEM_102 = 0xE2;

// Key message lParam bits (of its high word): extended key, Alt held, the
// key was down before, the key is being released.
inline constexpr uint32_t KF_EXTENDED = 0x0100;
// These apply after shifting the lParam right by 16. For 0xC14B'0001 the high word is 0xC14B:
// released, down before, extended, with scan code 0x4B in the low byte. The low word is the repeat
// count, here 1.
inline constexpr uint32_t KF_ALTDOWN = 0x2000;
inline constexpr uint32_t KF_REPEAT = 0x4000;
inline constexpr uint32_t KF_UP = 0x8000;

// map_virtual_key translations; to_unicode's flag that leaves the dead-key
// state as it was.
inline constexpr uint32_t MAPVK_VK_TO_VSC = 0;
// The translations are exclusive choices compared by value, although 1 and 2 look like bits.
// kToUnicodeKeepState, in contrast, is a single flag bit of another call.
inline constexpr uint32_t MAPVK_VSC_TO_VK = 1;
inline constexpr uint32_t MAPVK_VK_TO_CHAR = 2;
inline constexpr uint32_t kToUnicodeKeepState = 4;

// Keyboard layouts: the language identifier in both words.
inline constexpr uint64_t kLayoutUs = 0x0409'0409;
// The low word alone identifies the language: 0x0407'0407 & 0xFFFF is 0x0407. The type is 64 bits
// wide because a layout handle is pointer-sized.
inline constexpr uint64_t kLayoutGerman = 0x0407'0407;
inline constexpr uint64_t kLayoutFrench = 0x040C'040C;

// System metrics indices and their values at 96 DPI.
inline constexpr int SM_CXSCREEN = 0;
// Width and height indices come in pairs, the CY index one above its CX, such as 32 and 33.
// SM_CYCAPTION and SM_CYMENU have no width here, and SM_SWAPBUTTON is a yes or no, not a size.
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CYCAPTION = 4;
inline constexpr int SM_CXBORDER = 5;
inline constexpr int SM_CYBORDER = 6;
inline constexpr int SM_CXDLGFRAME = 7;
inline constexpr int SM_CYDLGFRAME = 8;
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
inline constexpr int SM_CYMENU = 15;
inline constexpr int SM_CXFRAME = 32;
inline constexpr int SM_CYFRAME = 33;
inline constexpr int SM_SWAPBUTTON = 23;
inline constexpr int SM_CXMINTRACK = 34;
inline constexpr int SM_CYMINTRACK = 35;
inline constexpr int SM_CXDOUBLECLK = 36;
inline constexpr int SM_CYDOUBLECLK = 37;
inline constexpr int SM_CXEDGE = 45;
inline constexpr int SM_CYEDGE = 46;
inline constexpr int SM_CXSMICON = 49;
inline constexpr int SM_CYSMICON = 50;
inline constexpr int SM_CXMINIMIZED = 57;
inline constexpr int SM_CYMINIMIZED = 58;
inline constexpr int SM_CXDRAG = 68;
inline constexpr int SM_CYDRAG = 69;
// Extra thickness that Windows adds to the sizing frame on all sides; the visible border width
// needs this and SM_CXFRAME together.
inline constexpr int SM_CXPADDEDBORDER = 92;
// The base for scaling: a length times the DPI over 96, so 16 at 144 DPI is 24. Multiply before
// dividing, or the integer division drops the fraction.
inline constexpr uint32_t USER_DEFAULT_SCREEN_DPI = 96;

// System parameters (system_parameters), their change flag and values.
inline constexpr uint32_t SPI_SETDOUBLECLKWIDTH = 0x001D;
// Where both are listed, the setter is its getter plus one, as with 0x0068 and 0x0069. Oddness
// does not prove a setter, though: 0x001E, 0x0020 and 0x004C set values too.
inline constexpr uint32_t SPI_SETDOUBLECLKHEIGHT = 0x001E;
inline constexpr uint32_t SPI_SETDOUBLECLICKTIME = 0x0020;
inline constexpr uint32_t SPI_GETNONCLIENTMETRICS = 0x0029;
inline constexpr uint32_t SPI_GETSCREENREADER = 0x0046;
inline constexpr uint32_t SPI_SETSCREENREADER = 0x0047;
inline constexpr uint32_t SPI_GETFONTSMOOTHING = 0x004A;
inline constexpr uint32_t SPI_SETFONTSMOOTHING = 0x004B;
inline constexpr uint32_t SPI_SETDRAGWIDTH = 0x004C;
inline constexpr uint32_t SPI_SETDRAGHEIGHT = 0x004D;
inline constexpr uint32_t SPI_GETWHEELSCROLLLINES = 0x0068;
inline constexpr uint32_t SPI_SETWHEELSCROLLLINES = 0x0069;
inline constexpr uint32_t SPI_GETCLIENTAREAANIMATION = 0x1042;
inline constexpr uint32_t SPI_SETCLIENTAREAANIMATION = 0x1043;
inline constexpr uint32_t SPI_GETFONTSMOOTHINGTYPE = 0x200A;
inline constexpr uint32_t SPI_SETFONTSMOOTHINGTYPE = 0x200B;
// Asks for WM_SETTINGCHANGE to be sent to top-level windows after the change, so those that cache
// a parameter can read it again.
inline constexpr uint32_t SPIF_SENDCHANGE = 0x0002;
inline constexpr uint32_t FE_FONTSMOOTHINGSTANDARD = 1;
inline constexpr uint32_t FE_FONTSMOOTHINGCLEARTYPE = 2;
// A marker meaning one page per notch in place of a number of lines. Test for it first: used as a
// count it would multiply to a huge or wrapped distance.
inline constexpr uint32_t WHEEL_PAGESCROLL = 0xFFFF'FFFF;

// System colours (0x00BBGGRR).
inline constexpr int COLOR_HIGHLIGHT = 13;
// An index into the colour table, not a colour. In the values, red is the low byte: 0x00D7'7800 is
// blue 0xD7, green 0x78, red 0x00, so the channels need swapping for code that expects red on top.
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;

// Monitors.
inline constexpr uint32_t MONITORINFOF_PRIMARY = 1;

// WM_DISPLAYCHANGE's wParam: the desktop's colour depth.
inline constexpr uint32_t kDisplayBitsPerPixel = 32;
// enum_display_device's state flags of a monitor.
inline constexpr uint32_t DISPLAY_DEVICE_ACTIVE = 0x0001;
inline constexpr uint32_t DISPLAY_DEVICE_ATTACHED = 0x0002;

// Placement: the record's length, its flags, the edges of WM_SIZING.
inline constexpr uint32_t kWindowPlacementLength = 44;
inline constexpr uint32_t WPF_SETMINPOSITION = 0x0001;
// Matters while a window is minimized: restoring it then maximizes it instead of returning it to
// its normal rectangle.
inline constexpr uint32_t WPF_RESTORETOMAXIMIZED = 0x0002;
// Edges are numbered, not combined from bits: top left is 4, whereas left and top are 1 and 3.
// Adding 9 gives the hit-test code of the same edge.
inline constexpr uint32_t WMSZ_LEFT = 1;
inline constexpr uint32_t WMSZ_RIGHT = 2;
inline constexpr uint32_t WMSZ_TOP = 3;
inline constexpr uint32_t WMSZ_TOPLEFT = 4;
inline constexpr uint32_t WMSZ_TOPRIGHT = 5;
inline constexpr uint32_t WMSZ_BOTTOM = 6;
inline constexpr uint32_t WMSZ_BOTTOMLEFT = 7;
inline constexpr uint32_t WMSZ_BOTTOMRIGHT = 8;

// Window links: get_ancestor's and get_window's relations.
inline constexpr uint32_t GA_PARENT = 1;
inline constexpr uint32_t GA_ROOT = 2;
// Follows owners as well as parents, so for an owned dialog it reaches the owner's root, while
// GA_ROOT stops at the dialog itself.
inline constexpr uint32_t GA_ROOTOWNER = 3;
// Belongs to get_window and not to the GA_ relations above, whose numbers are a separate series.
inline constexpr uint32_t GW_OWNER = 4;

// Icons (WM_SETICON, WM_GETICON).
inline constexpr uint32_t ICON_SMALL = 0;
inline constexpr uint32_t ICON_BIG = 1;
// Used when asking for an icon, not when setting one: it requests the small icon and lets the
// system supply one if the application gave none.
inline constexpr uint32_t ICON_SMALL2 = 2;

// Flashing and layered windows.
inline constexpr uint32_t FLASHW_STOP = 0x0000;
inline constexpr uint32_t FLASHW_CAPTION = 0x0001;
inline constexpr uint32_t FLASHW_TRAY = 0x0002;
// Both targets at once, 0x0001 | 0x0002.
inline constexpr uint32_t FLASHW_ALL = 0x0003;
inline constexpr uint32_t FLASHW_TIMER = 0x0004;
// Contains the FLASHW_TIMER bit, so compare the value under this mask with the whole constant:
// plain 0x0004 also gives a nonzero result under 0x000C.
inline constexpr uint32_t FLASHW_TIMERNOFG = 0x000C;
inline constexpr uint32_t LWA_COLORKEY = 0x0001;
// May be combined with LWA_COLORKEY; each bit says which of the passed values, key colour or
// opacity, takes effect.
inline constexpr uint32_t LWA_ALPHA = 0x0002;

// Pointer input: the pointer types, the pointer flags (the high word of a
// pointer message's wParam holds their low 16 bits), pen and touch data.
inline constexpr uint32_t PT_POINTER = 1;
inline constexpr uint32_t PT_TOUCH = 2;
inline constexpr uint32_t PT_PEN = 3;
inline constexpr uint32_t PT_MOUSE = 4;
// For a wParam of 0x2006'0001 the high word 0x2006 means primary, in contact and in range, and the
// pointer id is 1.
inline constexpr uint32_t POINTER_FLAG_NEW = 0x0000'0001;
inline constexpr uint32_t POINTER_FLAG_INRANGE = 0x0000'0002;
inline constexpr uint32_t POINTER_FLAG_INCONTACT = 0x0000'0004;
inline constexpr uint32_t POINTER_FLAG_FIRSTBUTTON = 0x0000'0010;
inline constexpr uint32_t POINTER_FLAG_SECONDBUTTON = 0x0000'0020;
inline constexpr uint32_t POINTER_FLAG_PRIMARY = 0x0000'2000;
inline constexpr uint32_t POINTER_FLAG_CONFIDENCE = 0x0000'4000;
inline constexpr uint32_t POINTER_FLAG_CANCELED = 0x0000'8000;
// This and the flags below lie above bit 15, so the wParam cannot hold them. There the message
// number tells down, update and up apart; the full flags are in the pointer's record.
inline constexpr uint32_t POINTER_FLAG_DOWN = 0x0001'0000;
inline constexpr uint32_t POINTER_FLAG_UPDATE = 0x0002'0000;
inline constexpr uint32_t POINTER_FLAG_UP = 0x0004'0000;
inline constexpr uint32_t POINTER_FLAG_CAPTURECHANGED = 0x0020'0000;
inline constexpr uint32_t PEN_FLAG_BARREL = 0x0001;
inline constexpr uint32_t PEN_FLAG_INVERTED = 0x0002;
inline constexpr uint32_t PEN_FLAG_ERASER = 0x0004;
// Mask bits tell which measurements are present, and a missing one must not be read as a real
// zero. They share numbers with the PEN_FLAG_ bits but belong to another field.
inline constexpr uint32_t PEN_MASK_PRESSURE = 0x0001;
inline constexpr uint32_t PEN_MASK_ROTATION = 0x0002;
inline constexpr uint32_t PEN_MASK_TILT_X = 0x0004;
inline constexpr uint32_t PEN_MASK_TILT_Y = 0x0008;
inline constexpr uint32_t TOUCH_MASK_CONTACTAREA = 0x0001;
inline constexpr uint32_t TOUCH_MASK_ORIENTATION = 0x0002;
// Pressure is bit 0x0004 for touch but 0x0001 for pen, so choose the mask by pointer type.
inline constexpr uint32_t TOUCH_MASK_PRESSURE = 0x0004;
// A pointer message's wParam: the id in the low word, the flags in the high.
constexpr uint32_t pointer_id_of(uint64_t wparam) { return static_cast<uint32_t>(wparam & 0xFFFF); }

}  // namespace os::window
