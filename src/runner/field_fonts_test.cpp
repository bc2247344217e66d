// A text field in a font the application brings: the field's text service
// is given the font too and draws the field's text in it.
#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace testing_support;

// The test font draws "B" as a solid square (100 to 700 of 1000 units
// across, 0 to 600 up), where the system's B has its counters.
constexpr std::string_view kFontScript = R"(
import { mount } from "qel";
import { element, prop, font } from "qel:rt";
font("asset:/fonts/field-test.ttf");
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#f8fafc" });
  const field = element("input");
  prop(field, "style", { position: "absolute", left: 20, top: 20, width: 160, height: 80, fontSize: 60,
                         fontFamily: "Qel Color Test, DejaVu Sans", color: "#111827", backgroundColor: "#ffffff" });
  prop(field, "defaultValue", "BB");
  page.appendChild?.(field);
  return page;
});
)";

}  // namespace
}  // namespace runner
