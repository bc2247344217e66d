// The script's canvas objects: CanvasRenderingContext2D, Path2D and
// CanvasGradient share one native record, the CallList, in which every
// drawing call, style assignment and path step is recorded as cells
// (cells.h); nothing is drawn while the script calls. TextMetrics is the
// answer of measureText. The classes are registered together, once per
// context, on first use.
//
// Recording only turns script values into cells: texts and lists are
// shared, arrays count against a budget of 1,048,576 items per call and
// nest at most nine deep, and nothing is judged until conversion
// (convert.h). All of it runs on the engine thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qel_js/canvas/cells.h"
#include "qel_js/canvas/tracker.h"
#include "quickjs.h"

namespace qel_js::canvas {

inline constexpr const char* kLogTarget = "qel_js::canvas";
inline constexpr const char* kNotCanvasObject = "not a canvas context or path";
inline constexpr const char* kIllegalConstructor = "Illegal constructor";
inline constexpr const char* kIgnoredArray = "canvas: an array of {} items was ignored (more than {} in all)";
inline constexpr std::uint32_t kCallBudget = 1'048'576;
// Logged once per text when drawImage is given nothing it can draw from.
inline constexpr const char* kNoImageSource =
    "canvas: drawImage needs a URL, an image with a `url` or an <image> element with a `src`; {} draws nothing";

enum CanvasClass : std::uint8_t { kContextClass = 0, kPathClass = 1, kGradientClass = 2, kMetricsClass = 3 };

// The record behind a context, path or gradient object. The script values
// it holds each carry their own reference, released by the finalizer.
struct CallList {
  CellList cells;
  std::vector<JSValue> retained;
  std::vector<std::pair<std::string, JSValue>> state;
  std::vector<std::vector<std::pair<std::string, JSValue>>> saved;
  JSValue canvas = JS_UNDEFINED;
  SharedCells snapshot;
  std::optional<OffscreenTracker> tracker;
  bool frozen = false;
};

// The record of a context, path or gradient object; null for any other
// value.
CallList* call_list(JSContext* ctx, JSValueConst value);

// A new, empty context whose `canvas` getter answers `canvas` (a new
// reference is taken); with a size, it tracks full clears as an offscreen
// context does. An exception value when the classes cannot be made.
JSValue new_context(JSContext* ctx, JSValueConst canvas, std::optional<std::pair<double, double>> offscreen_size = {});

// A size number as the script sees it: an integer value when it is an
// exact 32-bit integer (not -0), else a float.
JSValue size_number(JSContext* ctx, double d);

// The constructors that `qel/canvas` exports.
JSValue path2d_value(JSContext* ctx);
JSValue context_value(JSContext* ctx);
JSValue gradient_value(JSContext* ctx);

}  // namespace qel_js::canvas
