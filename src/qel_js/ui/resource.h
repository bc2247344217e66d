// `resource`, the export of module `qel` that turns an asynchronous fetch
// into reactive state.
//
// `resource(fetcher, options)` or `resource(source, fetcher, options)` makes
// a Resource object: calling it reads its data (tracked); its `loading`,
// `error` and `state` read the other signals; `refetch()` fetches again and
// `mutate(value)` sets the data by hand. A render effect drives the
// fetches: it reads the refetch version and the source (a Signal, a Memo or
// a function made into a Memo), and each run starts a fetch with a new
// sequence number and a new AbortSignal, unless the source value is null,
// undefined or false. Only the latest fetch may settle the resource: a
// fetch that a new run, a source without value or the effect's disposal
// superseded is aborted, and its late outcome is ignored.
//
// States: "unresolved", "pending", "ready", "refreshing", "errored"; a fetch
// is "refreshing" once the resource held a value. An error keeps the data.
//
// Engine thread only, inside a script entry.
#pragma once

#include "quickjs.h"

namespace qel_js::inline ui::resource {

inline constexpr const char* kNotAFunction = "resource: the fetcher is not a function";

JSValue resource(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;

}  // namespace qel_js::ui::resource
