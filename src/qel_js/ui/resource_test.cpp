/*
 * Runs short script modules against `resource` and compares what each leaves in `globalThis.out`
 * with an expected line that starts with `ok: `. The scripts settle promises by hand through
 * `deferred()`, so the order of fetches, refetches and settlements is fixed by the script and
 * needs no timer. After a settlement they await twice, which lets the promise reactions run before
 * the signals are read again.
 */
#include "qel_js/ui/resource.h"

#include <string>

#include <gtest/gtest.h>

#include "qel_js/test_support.h"

namespace qel_js::inline ui::resource {
namespace {

class ResourceTest : public testing::ModuleFixture {
 protected:
  // Runs the body as a module; `deferred()` gives a promise with its
  // resolve and reject functions.
  std::string run(const std::string& body) {
    // The helpers stand in front of the body in the same module, so a body can use them directly
    // and can use top-level `await`; it must not declare `signal`, `resource`, `effect` or
    // `deferred` itself.
    return run_module(
        "import { signal, resource, effect } from 'qel';\n"
        "const deferred = () => { let resolve, reject;"
        "  const promise = new Promise((a, b) => { resolve = a; reject = b; }); return { promise, resolve, reject }; };\n" +
        body);
  }
};

// The error needs `String()` because `join` turns undefined into an empty string.
TEST_F(ResourceTest, APlainValueSettlesWithinTheFirstRun) {
  EXPECT_EQ(run("const states = []; const r = resource(() => 42);"
                "globalThis.out = [r(), r.state(), r.loading(), String(r.error())].join();"),
            "ok: 42,ready,false,undefined");
}

// The first promise is resolved after `refetch()` replaced its fetch, so 'old' must not show up:
// the data reads undefined until `calls[1]` resolves.
TEST_F(ResourceTest, AStalePromiseIsIgnoredAndItsSignalAborted) {
  EXPECT_EQ(run("const calls = []; const r = resource((info) => { const d = deferred(); calls.push({ d, info }); return d.promise; });"
                "const loading = r.loading();"
                "r.refetch();"
                "calls[0].d.resolve('old');"
                "await null; await null;"
                "const afterOld = String(r());"
                "calls[1].d.resolve('new'); await null; await null;"
                "globalThis.out = [loading, calls[0].info.signal.aborted, calls[0].info.signal.reason.name, afterOld,"
                "  calls[1].info.signal.aborted, r(), r.state()].join();"),
            "ok: true,true,AbortError,undefined,false,new,ready");
}

// The flag is true for the run that `refetch()` caused and false again when the source changes.
// The last source, `true`, counts as a value and is passed on, so the data ends as true * 10 = 10.
TEST_F(ResourceTest, RefetchPassesRefetchingOnceAndTheSourceDrivesFetches) {
  EXPECT_EQ(run("const id = signal(1); const seen = [];"
                "const r = resource(id, (source, info) => { seen.push(source + ':' + info.refetching); return source * 10; });"
                "r.refetch(); id.set(2); id.set(true);"
                "globalThis.out = [seen.join(' '), r()].join('|');"),
            "ok: 1:false 1:true 2:false true:false|10");
}

// null starts no fetch, 1 starts one, and false aborts it and takes the state back to unresolved,
// since no data ever arrived.
TEST_F(ResourceTest, ASourceWithoutValueKeepsTheDataAndAbortsTheFetchInFlight) {
  EXPECT_EQ(run("const id = signal(null); let last;"
                "const r = resource(id, (s, info) => { last = info; return deferred().promise; });"
                "const first = r.state(); id.set(1); const inFlight = r.state(); id.set(false);"
                "globalThis.out = [first, inFlight, r.state(), last.signal.aborted].join();"),
            "ok: unresolved,pending,unresolved,true");
  // Here 'v1' arrived first, so losing the source leaves the state at ready.
  EXPECT_EQ(run("const id = signal(1); const r = resource(id, (s) => 'v' + s); id.set(undefined);"
                "globalThis.out = [r(), r.state()].join();"),
            "ok: v1,ready");
}

// The presence of `initialValue` decides, not its value: an explicit undefined already makes the
// first fetch a refresh.
TEST_F(ResourceTest, AnInitialValueMakesEveryFetchARefresh) {
  EXPECT_EQ(run("const r = resource(() => deferred().promise, { initialValue: undefined });"
                "globalThis.out = [r.state(), r.loading(), String(r())].join();"),
            "ok: refreshing,true,undefined");
  // Inherited counts too.
  EXPECT_EQ(run("const r = resource(() => deferred().promise, Object.create({ initialValue: 5 }));"
                "globalThis.out = [r.state(), r()].join();"),
            "ok: refreshing,5");
}

TEST_F(ResourceTest, MutateWhileInFlightKeepsTheStateAndTheFetchReplacesTheValue) {
  EXPECT_EQ(run("const d = deferred(); const r = resource(() => d.promise);"
                "const returned = r.mutate('by hand'); const during = [r(), r.state()].join(':');"
                "d.resolve('fetched'); await null; await null;"
                "globalThis.out = [returned, during, r(), r.state()].join();"),
            "ok: by hand,by hand:pending,fetched,ready");
}

TEST_F(ResourceTest, ARejectionKeepsTheDataAndTheNextSuccessClearsTheError) {
  EXPECT_EQ(run("const calls = []; const r = resource(() => { const d = deferred(); calls.push(d); return d.promise; });"
                "calls[0].resolve('first'); await null; await null;"
                "r.refetch(); calls[1].reject(new Error('down')); await null; await null;"
                "const failed = [r(), r.state(), r.error().message].join(':');"
                "r.refetch(); calls[2].resolve('again'); await null; await null;"
                "globalThis.out = [failed, r(), r.state(), String(r.error())].join();"),
            "ok: first:errored:down,again,ready,undefined");
  // A fetcher that throws is an error too, not the caller's.
  EXPECT_EQ(run("const r = resource(() => { throw new Error('sync'); }); globalThis.out = [r.state(), r.error().message].join();"),
            "ok: errored,sync");
}

TEST_F(ResourceTest, TheFetcherMustBeAFunction) {
  // Covers one argument, two arguments and none; the trailing `<< call` names the form that
  // failed.
  for (const char* call : {"resource(5)", "resource(1, 'x')", "resource()"}) {
    EXPECT_EQ(run(std::string("let caught; try { ") + call +
                  "; } catch (e) { caught = e.constructor.name + ': ' + e.message; } globalThis.out = caught;"),
              "ok: TypeError: resource: the fetcher is not a function")
        << call;
  }
}

}  // namespace
}  // namespace qel_js::ui::resource
