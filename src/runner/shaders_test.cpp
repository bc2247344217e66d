// Shader elements end to end: this build runs no shader program, so a
// shader view and a shader transition show their fallback, their children,
// drawn in place through the UI thread's shader state.
#include <gtest/gtest.h>

#include "runner/testing/scenario.h"
#include "runner/testing/test_app.h"

namespace runner {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;

// A shader with a program text beside a shader transition (its built-in
// cross-fade); each holds one coloured child over a grey page.
constexpr char kShadersScript[] = R"(
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#e5e7eb" });
  const box = (kind, left, colour) => {
    const s = element(kind);
    prop(s, "style", { position: "absolute", left, top: 20, width: 60, height: 60 });
    const child = element("view");
    prop(child, "style", { width: 40, height: 40, backgroundColor: colour });
    insert(s, child);
    insert(page, s);
    return s;
  };
  const plain = box("shader", 20, "#16a34a");
  prop(plain, "source", "fn main() -> vec4<f32> { return vec4(1.0); }");
  box("shadertransition", 110, "#2563eb");
  return page;
});
)";

TEST(ShadersRun, ShaderViewsShowTheirChildrenWhileNoProgramRuns) {
  TestApp app(kShadersScript);
  ASSERT_TRUE(app.compiled());
  Scenario scenario(app.dir());
  EXPECT_TRUE(scenario.run({{.name = "both fallbacks",
                             .pixels = {{"the page", 5, 5, {0xe5, 0xe7, 0xeb}},
                                        {"the shader's child", 40, 40, {0x16, 0xa3, 0x4a}},
                                        {"beside the shader's child", 70, 70, {0xe5, 0xe7, 0xeb}},
                                        {"the transition's child", 130, 40, {0x25, 0x63, 0xeb}}},
                             .within = 10s}}));
}

}  // namespace
}  // namespace runner
