// Offscreen canvas encoding: un-premultiplying, the PNG file and its
// failures, and the worker's job step posting to a dispatcher window.
//
// The files that two small canvases encode to are kept in testdata/ with
// what python3-pil decoded them to (testdata/pil_decode.txt, written once by
// testdata/record_pil.py): the encoder must still write exactly those files,
// and the recorded decoding must be the expected straight RGBA.
#include "qel_platform_windows/canvas_encode/canvas_encode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "os/codec/codec.h"
#include "os/testing/fault.h"
#include "qel_platform_windows/canvas/encode_result.h"
#include "qel_platform_windows/testing/engine_end.h"
#include "qel_platform_windows/testing/ui_fixture.h"

namespace qel_platform_windows::canvas_encode {
namespace {

using Pixel = std::array<uint8_t, 4>;

// Joins the pixels into one run of bytes without row padding, the layout that encode_png takes and
// that the decoded pixels are compared in.
std::vector<uint8_t> flat(std::initializer_list<Pixel> pixels) {
  std::vector<uint8_t> out;
  for (const Pixel& p : pixels) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// An error result carries its message as bytes, so this also makes a failed assertion readable.
std::string text_of(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The third case shows the rounding, with a / 2 = 96 added before the division: 32 gives 8256 /
// 192 = 43, 64 gives 16416 / 192 = 85 and 96 gives 24576 / 192 = 128. In the second case 255 at
// alpha 128 would come to 508 and is capped.
TEST(CanvasEncode, UnpremultiplyCapsAndLeavesOpaqueAndClearPixels) {
  struct Case {
    Pixel in, out;
  };
  const Case cases[] = {
      {{64, 64, 64, 128}, {128, 128, 128, 128}},
      {{255, 0, 0, 128}, {255, 0, 0, 128}},  // capped at 255
      {{32, 64, 96, 192}, {43, 85, 128, 192}},
      {{1, 1, 1, 1}, {255, 255, 255, 1}},
      {{10, 20, 30, 0}, {10, 20, 30, 0}},  // alpha 0: left as it is
      {{10, 20, 30, 255}, {10, 20, 30, 255}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> pixels(c.in.begin(), c.in.end());
    unpremultiply(pixels);
    EXPECT_EQ(pixels, std::vector<uint8_t>(c.out.begin(), c.out.end())) << int(c.in[0]) << "/" << int(c.in[3]);
  }
  // Only whole pixels: the three bytes after the first pixel stay.
  std::vector<uint8_t> ragged{64, 64, 64, 128, 64, 64, 128};
  unpremultiply(ragged);
  EXPECT_EQ(ragged, (std::vector<uint8_t>{128, 128, 128, 128, 64, 64, 128}));
}

// The pixel is grey, so this test checks the alpha arithmetic and the size but cannot notice
// swapped channels; the next test does that.
TEST(CanvasEncode, AOnePixelCanvasIsAValidFile) {
  EncodeResult result = encode_png(flat({{64, 64, 64, 128}}), 1, 1);
  ASSERT_EQ(result.kind, canvas::kResultFile) << text_of(result.bytes);
  auto decoded = os::codec::decode_raster(result.bytes);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->width, 1u);
  EXPECT_EQ(decoded->height, 1u);
  EXPECT_EQ(decoded->pixels, (std::vector<uint8_t>{128, 128, 128, 128}));
}

// Rows go top to bottom, blue-green-red in, red-green-blue-alpha out.
TEST(CanvasEncode, RowsAndChannelsKeepTheirPlaces) {
  // The rows are blue, green and red, each opaque so that un-premultiplying leaves them alone.
  // Turning the rows over, or swapping blue and red, would each change the decoded bytes.
  EncodeResult result = encode_png(flat({{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}}), 1, 3);
  ASSERT_EQ(result.kind, canvas::kResultFile);
  auto decoded = os::codec::decode_raster(result.bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->pixels, flat({{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}}));
}

// The first two cases are stopped by encode_png's own size check. The third passes it, with 4
// bytes where 2 x 2 pixels need 16, and the error has to come back from the codec call.
TEST(CanvasEncode, FailuresAreErrorResultsWithTheirMessage) {
  struct Case {
    const char* name;
    std::vector<uint8_t> pixels;
    int32_t width, height;
    bool fault;
    // Looked for as text in the message, so it is spelled as error_text prints it: eight
    // hexadecimal digits, the letters in capitals.
    std::string_view code;
  };
  const Case cases[] = {
      {"no width", {}, 0, 1, false, "0x80070057"},
      {"negative height", flat({{1, 2, 3, 4}}), 1, -1, false, "0x80070057"},
      {"too few pixels", flat({{1, 2, 3, 4}}), 2, 2, false, "0x80070057"},
      {"the codec fails", flat({{1, 2, 3, 4}}), 1, 1, true, "0x88982F60"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pixel of this case is complete and its size fits, so only the armed fault can make the
    // encoding fail.
    if (c.fault) os::testing::fail_next(os::codec::kFaultEncodePng, 1, 0x88982F60u);
    EncodeResult result = encode_png(c.pixels, c.width, c.height);
    EXPECT_EQ(result.kind, canvas::kResultError);
    const std::string message = text_of(result.bytes);
    EXPECT_TRUE(message.starts_with("the image could not be encoded: ")) << message;
    EXPECT_NE(message.find(c.code), std::string::npos) << message;
    // Reached even after a failed check, since EXPECT does not leave the loop; a fault that was
    // not used up cannot spill into the next case.
    os::testing::clear_faults();
  }
}

// ---- The files python3-pil decoded

struct Recorded {
  std::string file;
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

std::filesystem::path testdata() {
  return std::filesystem::path(QEL_SOURCE_DIR) / "src/qel_platform_windows/canvas_encode/testdata";
}

// Lines "file RGBA width height r,g,b,a r,g,b,a ..."; '#' starts a comment.
std::vector<Recorded> read_record() {
  // A file that cannot be opened gives no lines and thus an empty record; the size check in the
  // test that reads it reports that.
  std::ifstream in(testdata() / "pil_decode.txt");
  std::vector<Recorded> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Recorded r;
    std::string mode, pixel;
    // The fields are split at white space, so a recorded file name cannot contain a space.
    fields >> r.file >> mode >> r.width >> r.height;
    EXPECT_EQ(mode, "RGBA") << line;
    // Takes pixels up to the end of the line without counting them against width and height; a
    // missing or extra one shows when the bytes are compared with the fixture's.
    while (fields >> pixel) {
      std::istringstream channels(pixel);
      std::string channel;
      while (std::getline(channels, channel, ',')) r.rgba.push_back(static_cast<uint8_t>(std::stoi(channel)));
    }
    out.push_back(std::move(r));
  }
  return out;
}

// Binary mode matters on Windows: a PNG signature holds a CR LF pair and a Ctrl-Z, which text mode
// would alter or take for the end. A missing file reads as no bytes and so fails the comparison.
std::vector<uint8_t> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The canvases (premultiplied BGRA) and the straight RGBA they must decode to.
struct Fixture {
  std::string file;
  std::vector<uint8_t> bgra;
  int32_t width, height;
  std::vector<uint8_t> rgba;
};

// The four pixels cover each path of the un-premultiplying: capped, clear, opaque and rounded. The
// clear pixel keeps its colour bytes, so 10, 20, 30 comes out as 30, 20, 10.
std::vector<Fixture> fixtures() {
  return {
      {"one_pixel.png", flat({{64, 64, 64, 128}}), 1, 1, flat({{128, 128, 128, 128}})},
      {"four_pixels.png", flat({{255, 0, 0, 128}, {10, 20, 30, 0}, {1, 2, 3, 255}, {32, 64, 96, 192}}), 2, 2,
       flat({{0, 0, 255, 128}, {30, 20, 10, 0}, {3, 2, 1, 255}, {128, 85, 43, 192}})},
  };
}

// The record describes the files in testdata, not the bytes made here. It therefore speaks for the
// encoder only together with the check that both are the same bytes.
TEST(CanvasEncode, FilesDecodeAsRecordedByAnotherDecoder) {
  const std::vector<Recorded> record = read_record();
  ASSERT_EQ(record.size(), fixtures().size()) << "testdata/pil_decode.txt";
  for (const Fixture& f : fixtures()) {
    SCOPED_TRACE(f.file);
    EncodeResult result = encode_png(f.bgra, f.width, f.height);
    ASSERT_EQ(result.kind, canvas::kResultFile);
    EXPECT_EQ(result.bytes, file_bytes(testdata() / f.file))
        << "the encoder writes other bytes now: run testdata/record_pil.py on the new files";
    // Found by name, so the record's lines may stand in any order.
    auto it = std::ranges::find(record, f.file, &Recorded::file);
    // Has to stop the test here, because the lines below read through the iterator.
    ASSERT_NE(it, record.end());
    EXPECT_EQ(it->width, static_cast<uint32_t>(f.width));
    EXPECT_EQ(it->height, static_cast<uint32_t>(f.height));
    EXPECT_EQ(it->rgba, f.rgba) << "as python3-pil decoded the file";
    // The system codec reads the file back as well, so both decoders have to agree on the straight
    // RGBA.
    auto ours = os::codec::decode_raster(result.bytes);
    ASSERT_TRUE(ours);
    EXPECT_EQ(ours->pixels, f.rgba);
  }
}

// ---- The worker's step

class CanvasEncodeJobTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    window::init_ui_thread();
    surface = surface::make_surface();
    engine.emplace(*surface);
  }
  // The surface and the engine are let go before the base fixture is taken down.
  void TearDown() override {
    surface.reset();
    engine.reset();
    UiFixture::TearDown();
  }
  // Runs the job step on a thread of its own, as the worker does.
  static void run_on_worker(std::shared_ptr<JobSlot> slot) {
    // The lambda is mutable so that its reference can be moved into run_job; from a const capture
    // the move would copy, and a second reference would live on in the lambda.
    std::thread worker([slot = std::move(slot)]() mutable { run_job(std::move(slot)); });
    // After the join the job has been taken and the worker's reference dropped, so the tests may
    // read the slot without its lock.
    worker.join();
  }
  // Also checks that each event is a canvas image for target 1. The job test calls this after each
  // job and expects one image each time, so it relies on element_events giving only what is new.
  std::vector<qel_core::records::CanvasImage> images() {
    std::vector<qel_core::records::CanvasImage> out;
    for (const auto& event : engine->element_events()) {
      EXPECT_EQ(event.target, 1u);
      EXPECT_EQ(event.kind, qel_core::records::EventKind::CanvasImage);
      if (auto* image = std::get_if<qel_core::records::CanvasImage>(&event.payload)) out.push_back(*image);
    }
    return out;
  }

  surface::SurfaceRef surface;
  std::optional<testing::EngineEnd> engine;
};

TEST_F(CanvasEncodeJobTest, AJobIsEncodedOnTheWorkerAndDeliveredOnTheUiThread) {
  auto slot = std::make_shared<JobSlot>();
  // Written without the lock, as no worker thread exists yet.
  slot->job = EncodeJob{flat({{64, 64, 64, 128}}), 1, 1, window::dispatcher_window(), surface->key, 41};
  run_on_worker(slot);
  EXPECT_FALSE(slot->job) << "taking the job empties the slot";
  EXPECT_EQ(slot.use_count(), 1) << "the worker's reference is released";
  EXPECT_TRUE(images().empty()) << "delivered only when the UI thread runs the closure";
  // The count shows that one job leads to exactly one item on the UI thread's queue.
  EXPECT_EQ(os::window::testing::pump_until_idle(), 1u);
  auto got = images();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].result_kind, canvas::kResultFile);
  EXPECT_EQ(got[0].request_id, 41u);
  auto decoded = os::codec::decode_raster(got[0].bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->pixels, (std::vector<uint8_t>{128, 128, 128, 128}));

  // A failing encoding still answers, with its message.
  slot->job = EncodeJob{{}, 0, 0, window::dispatcher_window(), surface->key, 42};
  // The slot is used a second time. A size of 0 x 0 fails before the codec is called, yet the
  // error takes the same way back as a file.
  run_on_worker(slot);
  os::window::testing::pump_until_idle();
  got = images();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].result_kind, canvas::kResultError);
  // The id differs from the first job's 41, so an answer left over from that job would be noticed.
  EXPECT_EQ(got[0].request_id, 42u);
  EXPECT_TRUE(text_of(got[0].bytes).starts_with("the image could not be encoded: "));
}

// Waking the worker without a job has to end at the look into the slot, so there is nothing to
// pump.
TEST_F(CanvasEncodeJobTest, AnEmptySlotEncodesAndPostsNothing) {
  run_on_worker(std::make_shared<JobSlot>());
  EXPECT_EQ(os::window::testing::pump_until_idle(), 0u);
  EXPECT_TRUE(images().empty());
}

}  // namespace
}  // namespace qel_platform_windows::canvas_encode
