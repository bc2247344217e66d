// Records the extended grapheme cluster boundaries that ICU's character
// break iterator finds in a set of texts, for the text field's limit test
// (grapheme_breaks.txt beside this file); a tool run once by hand, not
// part of the build:
//   g++ -std=c++20 record_grapheme_breaks.cc -licuuc -o /tmp/record && /tmp/record > grapheme_breaks.txt
// Each line: the text's code points in hex, "|", then the boundaries as
// code point counts from the start (0 and the end included).
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <memory>
#include <vector>

int main() {
  const std::vector<std::vector<UChar32>> texts = {
      {0x61, 0x62, 0x63},                                    // plain letters
      {0x65, 0x301, 0x61},                                   // e + combining acute
      {0x61, 0x308, 0x323, 0x62},                            // two marks on one letter
      {0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467, 0x61},     // a ZWJ family
      {0x1F1EB, 0x1F1F7, 0x1F1E9, 0x1F1EA, 0x1F1EF},         // two flags and a lone indicator
      {0x1100, 0x1161, 0x11A8, 0xD55C},                      // Hangul jamo L V T, then a syllable
      {0x61, 0x0D, 0x0A, 0x62, 0x0A, 0x0D},                  // CR LF stays one, LF CR two
      {0x915, 0x94D, 0x937, 0x93F},                          // Devanagari with a virama
      {0x1F44D, 0x1F3FD, 0x2764, 0xFE0F},                    // skin tone, a variation selector
      {0x0E01, 0x0E33, 0x0E01},                              // Thai spacing mark
      {0x31, 0xFE0F, 0x20E3, 0x32},                          // a keycap
      {0x600, 0x661, 0x662},                                 // a prepended Arabic number sign
      {0x301, 0x61},                                         // a mark with nothing before it
      {0x1F3F3, 0xFE0F, 0x200D, 0x1F308},                    // rainbow flag
      {0x61, 0x200D, 0x62},                                  // ZWJ between letters
  };
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return 1;
  for (const auto& cps : texts) {
    icu::UnicodeString s;
    for (UChar32 c : cps) s.append(c);
    it->setText(s);
    for (UChar32 c : cps) std::printf("%04X ", static_cast<unsigned>(c));
    std::printf("|");
    for (int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next()) {
      std::printf(" %d", s.countChar32(0, b));
    }
    std::printf("\n");
  }
  return 0;
}
