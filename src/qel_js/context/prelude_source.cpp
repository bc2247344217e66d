#include "qel_js/context/prelude_source.h"

namespace qel_js::inline context::prelude {

// The hardening prelude: one immediately invoked arrow function. The text is
// an array of its own, which the link drops from a program that runs only
// its compiled form (host/compiled_scripts.h).
constexpr char kPreludeSourceText[] = R"js((() => {
  const defineProperty = Object.defineProperty;
  const getOwnPropertyDescriptor = Object.getOwnPropertyDescriptor;
  const getPrototypeOf = Object.getPrototypeOf;
  const freeze = Object.freeze;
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
  // Every method of a shared prototype becomes an accessor pair before the
  // freeze. A frozen data property would make an assignment of its name fail
  // on every object that inherits it (`class S extends Set {};
  // S.prototype.union = f` throws); the setter instead defines the name on
  // the receiver, and refuses only the prototype itself. A non-configurable
  // property (an array prototype's `length`) cannot change kind and stays.
  const ownKeys = Reflect.ownKeys;
  const tame = (proto) => {
    for (const key of ownKeys(proto)) {
      const d = getOwnPropertyDescriptor(proto, key);
      if (!("value" in d) || !d.writable || !d.configurable) continue;
      const value = d.value;
      defineProperty(proto, key, {
        get() { return value; },
        set(assigned) {
          if (this === proto) throw new TypeError(`Cannot assign to read only property '${String(key)}'`);
          defineProperty(this, key, { value: assigned, writable: true, enumerable: true, configurable: true });
        },
        enumerable: d.enumerable,
        configurable: false,
      });
    }
    freeze(proto);
  };
  [Object.prototype, Array.prototype, FunctionPrototype, String.prototype, Number.prototype,
   Boolean.prototype, Symbol.prototype, RegExp.prototype, Promise.prototype, Map.prototype,
   Set.prototype, WeakMap.prototype, WeakSet.prototype, Date.prototype,
   getPrototypeOf(Uint8Array.prototype)].forEach(tame);
})();
)js";
const std::string_view kPreludeSource(kPreludeSourceText, sizeof(kPreludeSourceText) - 1);

}  // namespace qel_js::context::prelude
