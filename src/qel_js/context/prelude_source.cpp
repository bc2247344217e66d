#include "qel_js/context/prelude_source.h"

namespace qel_js::inline context::prelude {

// The hardening prelude: one immediately invoked arrow function. The text is
// an array of its own, which the link drops from a program that runs only
// its compiled form (host/compiled_scripts.h).
constexpr char kPreludeSourceText[] = R"js((() => {
  const defineProperty = Object.defineProperty;
  const getPrototypeOf = Object.getPrototypeOf;
  const deny = (label) => function () {
    throw new TypeError(label + " is disabled: qel runs no code from strings (development builds allow it)");
  };
  const FunctionPrototype = Function.prototype;
  const denyFunction = deny("the Function constructor");
  defineProperty(denyFunction, "prototype", { value: FunctionPrototype });
  defineProperty(FunctionPrototype, "constructor",
                 { value: denyFunction, writable: true, enumerable: false, configurable: true });
  const kinds = [
    [async function () {}, "the AsyncFunction constructor"],
    [function* () {}, "the GeneratorFunction constructor"],
    [async function* () {}, "the AsyncGeneratorFunction constructor"],
  ];
  for (const [sample, label] of kinds) {
    defineProperty(getPrototypeOf(sample), "constructor",
                   { value: deny(label), writable: false, enumerable: false, configurable: false });
  }
  defineProperty(globalThis, "Function", { value: denyFunction, writable: false, configurable: false });
  delete globalThis.eval;
  // The shared prototypes to freeze, their methods left data properties:
  // the list is the script's value, and the context's set-up freezes each
  // as an intrinsic of the engine's, so that an object inheriting one of
  // their methods can still take its own by assignment (`class S extends
  // Set {}; S.prototype.union = f`), which a plain freeze would make fail;
  // the prototype itself refuses.
  return [Object.prototype, Array.prototype, FunctionPrototype, String.prototype, Number.prototype,
          Boolean.prototype, Symbol.prototype, RegExp.prototype, Promise.prototype, Map.prototype,
          Set.prototype, WeakMap.prototype, WeakSet.prototype, Date.prototype,
          getPrototypeOf(Uint8Array.prototype)];
})();
)js";
// `sizeof` counts the literal's closing null character, so one is taken off to leave just the
// script. The header's `extern` declaration has to be seen first, since a namespace-level const
// would otherwise be private to this source.
const std::string_view kPreludeSource(kPreludeSourceText, sizeof(kPreludeSourceText) - 1);

}  // namespace qel_js::context::prelude
