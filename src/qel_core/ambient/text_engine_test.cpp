#include "qel_core/ambient/text_engine.h"

#include <gtest/gtest.h>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/reactive/reactive.h"

namespace qel_core::ambient {
namespace {

// Measures every character as 6 wide and records what it was asked.
struct RecordingMeasurer {
  std::vector<std::string> asked;
  text::TextMeasurer measurer() {
    text::TextMeasurer m;
    m.measure = [](const text::TextStyle&, std::string_view t) { return 6.0f * static_cast<float>(t.size()); };
    m.ascent_descent = [](const text::TextStyle&, std::string_view) { return std::pair{8.0f, 2.0f}; };
    m.metrics = [this](const text::TextStyle& s, std::string_view t) {
      asked.push_back(fmt::format("{} {} {} {}", t, s.size, s.weight, s.family ? *s.family : "default"));
      return text::TextMetrics{6.0f * static_cast<float>(t.size()), 8, 2, 10};
    };
    return m;
  }
};

TEST(TextEngine, TheCoreInstallsItsMeasuringForItsRuntime) {
  frame::testing::CoreFixture fixture;
  RecordingMeasurer recording;
  // Handed over after the core was made, as the engine start does.
  fixture.core.text_measurer = recording.measurer();
  reactive::RuntimeScope scope(fixture.runtime);
  EXPECT_EQ(with_text_engine("88"), (text::TextMetrics{12, 8, 2, 10}));
  EXPECT_EQ(recording.asked, std::vector<std::string>{"88 10 400 default"});
}

TEST(TextEngineDeathTest, WithoutATextEngineTheThreadStops) {
  reactive::ReactiveRuntime runtime;
  reactive::ReactiveRuntime other;
  RecordingMeasurer recording;
  const text::TextMeasurer measurer = recording.measurer();
  reactive::RuntimeScope scope(runtime);
  EXPECT_DEATH((void)with_text_engine("0"), "the core sets the text engine");
  // Installed for another runtime, or taken out again: none for this one.
  set_text_engine(other, &measurer);
  EXPECT_DEATH((void)with_text_engine("0"), "the core sets the text engine");
  set_text_engine(runtime, &measurer);
  EXPECT_EQ(with_text_engine("0").width, 6);
  clear_text_engine(runtime, &measurer);
  EXPECT_DEATH((void)with_text_engine("0"), "the core sets the text engine");
  // An engine the platform has not handed over yet is none either.
  const text::TextMeasurer empty;
  set_text_engine(runtime, &empty);
  EXPECT_DEATH((void)with_text_engine("0"), "the core sets the text engine");
  clear_text_engine(runtime, &empty);
}

}  // namespace
}  // namespace qel_core::ambient
