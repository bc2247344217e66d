// The Windows numbers of the editable-text service: its messages,
// notifications and event mask bits, property bits, text modes, format
// masks and effects, language options, edit styles and the document's undo
// controls, as callers compare them. Window messages the service also
// handles (WM_CHAR, WM_KEYDOWN, WM_SETFOCUS, WM_IME_*, ...) are the window
// system's (os/window/window_values.h).
#pragma once

#include <cstdint>

namespace os::textedit {

// Messages.
inline constexpr uint32_t EM_SETSEL = 0x00B1;
inline constexpr uint32_t EM_REPLACESEL = 0x00C2;
inline constexpr uint32_t EM_CANUNDO = 0x00C6;
inline constexpr uint32_t EM_UNDO = 0x00C7;
inline constexpr uint32_t EM_POSFROMCHAR = 0x00D6;
inline constexpr uint32_t WM_UNICHAR = 0x0109;
inline constexpr uint32_t WM_CUT = 0x0300;
inline constexpr uint32_t WM_COPY = 0x0301;
inline constexpr uint32_t WM_PASTE = 0x0302;
inline constexpr uint32_t WM_CLEAR = 0x0303;
inline constexpr uint32_t EM_EXGETSEL = 0x0434;
inline constexpr uint32_t EM_EXSETSEL = 0x0437;
inline constexpr uint32_t EM_GETEVENTMASK = 0x043B;
inline constexpr uint32_t EM_SETCHARFORMAT = 0x0444;
inline constexpr uint32_t EM_SETEVENTMASK = 0x0445;
inline constexpr uint32_t EM_REDO = 0x0454;
inline constexpr uint32_t EM_CANREDO = 0x0455;
inline constexpr uint32_t EM_STOPGROUPTYPING = 0x0458;
inline constexpr uint32_t EM_SETTEXTMODE = 0x0459;
inline constexpr uint32_t EM_GETTEXTMODE = 0x045A;
inline constexpr uint32_t EM_SETLANGOPTIONS = 0x0478;
inline constexpr uint32_t EM_GETLANGOPTIONS = 0x0479;
inline constexpr uint32_t EM_SETTYPOGRAPHYOPTIONS = 0x04CA;
inline constexpr uint32_t EM_GETTYPOGRAPHYOPTIONS = 0x04CB;
inline constexpr uint32_t EM_SETEDITSTYLE = 0x04CC;
inline constexpr uint32_t EM_GETEDITSTYLE = 0x04CD;
inline constexpr uint32_t EM_GETSCROLLPOS = 0x04DD;
inline constexpr uint32_t EM_SETSCROLLPOS = 0x04DE;
inline constexpr uint32_t EM_SETEDITSTYLEEX = 0x0513;
inline constexpr uint32_t EM_GETEDITSTYLEEX = 0x0514;

// WM_UNICHAR's question: does the service take UTF-32 characters.
inline constexpr uint32_t UNICODE_NOCHAR = 0xFFFF;

// Notifications (TextHost::notify) and their event mask bits.
inline constexpr uint32_t EN_CHANGE = 0x0300;
inline constexpr uint32_t EN_SELCHANGE = 0x0702;
inline constexpr uint32_t EN_STARTCOMPOSITION = 0x0713;
inline constexpr uint32_t EN_ENDCOMPOSITION = 0x0714;
inline constexpr uint32_t ENM_NONE = 0;
inline constexpr uint32_t ENM_CHANGE = 0x0000'0001;
inline constexpr uint32_t ENM_SELCHANGE = 0x0008'0000;
inline constexpr uint32_t ENM_STARTCOMPOSITION = 0x1000'0000;
inline constexpr uint32_t ENM_ENDCOMPOSITION = 0x2000'0000;

// Property bits (TextHost::get_property_bits, property_bits_change).
inline constexpr uint32_t TXTBIT_RICHTEXT = 0x0000'0001;
inline constexpr uint32_t TXTBIT_MULTILINE = 0x0000'0002;
inline constexpr uint32_t TXTBIT_READONLY = 0x0000'0004;
inline constexpr uint32_t TXTBIT_USEPASSWORD = 0x0000'0010;
inline constexpr uint32_t TXTBIT_HIDESELECTION = 0x0000'0020;
inline constexpr uint32_t TXTBIT_AUTOWORDSEL = 0x0000'0080;
inline constexpr uint32_t TXTBIT_WORDWRAP = 0x0000'0400;
inline constexpr uint32_t TXTBIT_DISABLEDRAG = 0x0000'1000;
inline constexpr uint32_t TXTBIT_VIEWINSETCHANGE = 0x0000'2000;
inline constexpr uint32_t TXTBIT_BACKSTYLECHANGE = 0x0000'4000;
inline constexpr uint32_t TXTBIT_MAXLENGTHCHANGE = 0x0000'8000;
inline constexpr uint32_t TXTBIT_SCROLLBARCHANGE = 0x0001'0000;
inline constexpr uint32_t TXTBIT_CHARFORMATCHANGE = 0x0002'0000;
inline constexpr uint32_t TXTBIT_PARAFORMATCHANGE = 0x0004'0000;
inline constexpr uint32_t TXTBIT_EXTENTCHANGE = 0x0008'0000;
inline constexpr uint32_t TXTBIT_CLIENTRECTCHANGE = 0x0010'0000;
inline constexpr uint32_t TXTBIT_D2DDWRITE = 0x0100'0000;

// Text modes (EM_SETTEXTMODE).
inline constexpr uint32_t TM_PLAINTEXT = 0x01;
inline constexpr uint32_t TM_RICHTEXT = 0x02;
inline constexpr uint32_t TM_SINGLELEVELUNDO = 0x04;
inline constexpr uint32_t TM_MULTILEVELUNDO = 0x08;
inline constexpr uint32_t TM_SINGLECODEPAGE = 0x10;
inline constexpr uint32_t TM_MULTICODEPAGE = 0x20;

// Character format masks and effects.
inline constexpr uint32_t CFM_BOLD = 0x0000'0001;
inline constexpr uint32_t CFM_ITALIC = 0x0000'0002;
inline constexpr uint32_t CFM_SPACING = 0x0020'0000;
inline constexpr uint32_t CFM_WEIGHT = 0x0040'0000;
inline constexpr uint32_t CFM_LCID = 0x0200'0000;
inline constexpr uint32_t CFM_CHARSET = 0x0800'0000;
inline constexpr uint32_t CFM_FACE = 0x2000'0000;
inline constexpr uint32_t CFM_COLOR = 0x4000'0000;
inline constexpr uint32_t CFM_SIZE = 0x8000'0000;
inline constexpr uint32_t CFE_BOLD = 0x0000'0001;
inline constexpr uint32_t CFE_ITALIC = 0x0000'0002;
inline constexpr uint32_t CFE_AUTOCOLOR = 0x4000'0000;

// EM_SETCHARFORMAT's targets.
inline constexpr uint32_t SCF_DEFAULT = 0x0000;
inline constexpr uint32_t SCF_SELECTION = 0x0001;
inline constexpr uint32_t SCF_ALL = 0x0004;
inline constexpr uint32_t SCF_NOKBUPDATE = 0x0020;

// Paragraph format masks, alignments, effects and line spacing rules.
inline constexpr uint32_t PFM_ALIGNMENT = 0x0000'0008;
inline constexpr uint32_t PFM_LINESPACING = 0x0000'0100;
inline constexpr uint32_t PFM_RTLPARA = 0x0001'0000;
inline constexpr uint16_t PFA_LEFT = 1;
inline constexpr uint16_t PFA_RIGHT = 2;
inline constexpr uint16_t PFA_CENTER = 3;
inline constexpr uint16_t PFA_JUSTIFY = 4;
inline constexpr uint16_t PFE_RTLPARA = 0x0001;
inline constexpr uint8_t kLineSpacingSingle = 0;
inline constexpr uint8_t kLineSpacingAtLeast = 3;
inline constexpr uint8_t kLineSpacingExactly = 4;

// Language options.
inline constexpr uint32_t IMF_AUTOFONT = 0x0002;
inline constexpr uint32_t IMF_IMEALWAYSSENDNOTIFY = 0x0008;
inline constexpr uint32_t IMF_DUALFONT = 0x0080;
inline constexpr uint32_t IMF_SPELLCHECKING = 0x0800;
inline constexpr uint32_t IMF_TKBPREDICTION = 0x1000;

// Edit styles and typography options.
inline constexpr uint32_t SES_USECTF = 0x0001'0000;
inline constexpr uint32_t SES_EX_NOACETATESELECTION = 0x0010'0000;
inline constexpr uint32_t TO_ADVANCEDTYPOGRAPHY = 0x0001;

// Scroll bars and the edit styles the host answers in get_scroll_bars.
inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;
inline constexpr uint32_t ES_AUTOVSCROLL = 0x0040;
inline constexpr uint32_t ES_AUTOHSCROLL = 0x0080;
inline constexpr uint32_t WS_HSCROLL = 0x0010'0000;
inline constexpr uint32_t WS_VSCROLL = 0x0020'0000;

// The text colour the host answers for an automatic colour.
inline constexpr int COLOR_WINDOWTEXT = 8;

// The document's undo controls (TextDocument::undo).
inline constexpr int32_t tomSuspend = -9999995;
inline constexpr int32_t tomResume = -9999994;

}  // namespace os::textedit
