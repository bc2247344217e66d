// The editable-text service's hot paths on DejaVu Sans at 16 px in a
// 400 x 300 field: typing 1,000 characters into a 10,000-character text
// (a typed character lays out only its paragraph again), and drawing a
// field of 50 lines.
#include <benchmark/benchmark.h>

#include <string>

#include "os/draw/device_context.h"
#include "os/gfx/device.h"
#include "os/text/testing.h"
#include "os/textedit/testing.h"
#include "os/textedit/text_services.h"
#include "os/window/window_values.h"

namespace {

using namespace os::textedit;

std::u16string words(size_t length) {
  static constexpr char16_t kWords[] = u"the quick brown fox jumps over the lazy dog while a field keeps its caret ";
  std::u16string text;
  while (text.size() < length) text += kWords;
  text.resize(length);
  return text;
}

// `paragraphs` paragraphs making `length` characters in all.
std::u16string text_of(size_t length, size_t paragraphs) {
  std::u16string text;
  const size_t each = length / paragraphs;
  for (size_t i = 0; i < paragraphs; ++i) {
    if (i > 0) text += u'\r';
    text += words(each - (i > 0 ? 1 : 0));
  }
  return text;
}

struct Field {
  os::Ref<testing::RecordingHost> host = os::make_ref<testing::RecordingHost>();
  os::Ref<TextServices> services;

  explicit Field(int height = 300) {
    os::text::testing::pin_system_fonts(os::text::testing::test_font_files(QEL_BENCH_SOURCE_DIR));
    host->record = false;
    host->client = Rect{0, 0, 400, height};
    host->char_format.mask = CFM_FACE | CFM_SIZE;
    const std::u16string_view face = u"DejaVu Sans";
    std::copy(face.begin(), face.end(), host->char_format.face_name.begin());
    host->char_format.height = 16 * 15;
    Library library = *load_library();
    services = *create_text_services(library, *host);
    (void)services->in_place_activate(&host->client);
    (void)services->send_message(EM_SETEVENTMASK, 0, ENM_CHANGE | ENM_SELCHANGE);
  }
};

// Each iteration types 1,000 characters at the middle of a new 10,000-
// character text whose paragraphs are already laid out, focused (so the
// caret is placed after each one).
void type_into(benchmark::State& state, size_t paragraphs) {
  const std::u16string text = text_of(10000, paragraphs);
  for (auto _ : state) {
    state.PauseTiming();
    Field field;
    (void)field.services->set_text(text);
    (void)field.services->send_message(EM_SETSEL, 5000, 5000);
    (void)field.services->send_message(os::window::WM_SETFOCUS, 0, 0);
    (void)field.services->get_vscroll();  // every paragraph laid out
    state.ResumeTiming();
    for (int i = 0; i < 1000; ++i) {
      (void)field.services->send_message(os::window::WM_CHAR, i % 7 == 6 ? u' ' : u'a' + i % 26, 1);
    }
    benchmark::DoNotOptimize(field.services->get_vscroll()->max);
  }
}

void BM_Type1000Into10000In125Paragraphs(benchmark::State& state) { type_into(state, 125); }
BENCHMARK(BM_Type1000Into10000In125Paragraphs)->Unit(benchmark::kMillisecond);

void BM_Type1000Into10000InOneParagraph(benchmark::State& state) { type_into(state, 1); }
BENCHMARK(BM_Type1000Into10000InOneParagraph)->Unit(benchmark::kMillisecond);

void BM_Draw50Lines(benchmark::State& state) {
  Field field(50 * 19 + 10);
  (void)field.services->set_text(text_of(50 * 45, 50));
  auto device = *os::gfx::create_device(os::gfx::DriverType::hardware, 0);
  auto context = *os::draw::create_device_context(device);
  auto bitmap = *context->create_bitmap({400, 50 * 19 + 10}, {}, 0, os::draw::BitmapProperties{});
  context->set_target(bitmap.get());
  const Rect client = field.host->client;
  for (auto _ : state) {
    context->begin_draw();
    context->clear(os::draw::ColorF{1, 1, 1, 1});
    (void)field.services->draw(*context, client, nullptr);
    benchmark::DoNotOptimize(context->end_draw());
  }
  state.counters["lines"] = static_cast<double>(field.services->get_vscroll()->max) / 18.6;
}
BENCHMARK(BM_Draw50Lines)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
