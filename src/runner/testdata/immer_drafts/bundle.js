// main.js
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";

// node_modules/immer/dist/immer.mjs
var NOTHING = /* @__PURE__ */ Symbol.for("immer-nothing");
var DRAFTABLE = /* @__PURE__ */ Symbol.for("immer-draftable");
var DRAFT_STATE = /* @__PURE__ */ Symbol.for("immer-state");
var errors = true ? [
  // All error codes, starting by 0:
  function(plugin) {
    return `The plugin for '${plugin}' has not been loaded into Immer. To enable the plugin, import and call \`enable${plugin}()\` when initializing your application.`;
  },
  function(thing) {
    return `produce can only be called on things that are draftable: plain objects, arrays, Map, Set or classes that are marked with '[immerable]: true'. Got '${thing}'`;
  },
  "This object has been frozen and should not be mutated",
  function(data) {
    return "Cannot use a proxy that has been revoked. Did you pass an object from inside an immer function to an async process? " + data;
  },
  "An immer producer returned a new value *and* modified its draft. Either return a new value *or* modify the draft.",
  "Immer forbids circular references",
  "The first or second argument to `produce` must be a function",
  "The third argument to `produce` must be a function or undefined",
  "First argument to `createDraft` must be a plain object, an array, or an immerable object",
  "First argument to `finishDraft` must be a draft returned by `createDraft`",
  function(thing) {
    return `'current' expects a draft, got: ${thing}`;
  },
  "Object.defineProperty() cannot be used on an Immer draft",
  "Object.setPrototypeOf() cannot be used on an Immer draft",
  "Immer only supports deleting array indices",
  "Immer only supports setting array indices and the 'length' property",
  function(thing) {
    return `'original' expects a draft, got: ${thing}`;
  }
  // Note: if more errors are added, the errorOffset in Patches.ts should be increased
  // See Patches.ts for additional errors
] : [];
function die(error, ...args) {
  if (true) {
    const e = errors[error];
    const msg = isFunction(e) ? e.apply(null, args) : e;
    throw new Error(`[Immer] ${msg}`);
  }
  throw new Error(
    `[Immer] minified error nr: ${error}. Full error at: https://bit.ly/3cXEKWf`
  );
}
var O = Object;
var getPrototypeOf = O.getPrototypeOf;
var CONSTRUCTOR = "constructor";
var PROTOTYPE = "prototype";
var CONFIGURABLE = "configurable";
var ENUMERABLE = "enumerable";
var WRITABLE = "writable";
var VALUE = "value";
var isDraft = (value) => !!value && !!value[DRAFT_STATE];
function isDraftable(value) {
  if (!value || typeof value !== "object" && typeof value !== "function")
    return false;
  return isArray(value) || isPlainObject(value) || !!value[DRAFTABLE] || !!value[CONSTRUCTOR]?.[DRAFTABLE] || isMap(value) || isSet(value);
}
var objectCtorString = O[PROTOTYPE][CONSTRUCTOR].toString();
var cachedCtorStrings = /* @__PURE__ */ new WeakMap();
function isPlainObject(value) {
  if (!value || !isObjectish(value))
    return false;
  const proto = getPrototypeOf(value);
  if (proto === null || proto === O[PROTOTYPE])
    return true;
  const Ctor = O.hasOwnProperty.call(proto, CONSTRUCTOR) && proto[CONSTRUCTOR];
  if (Ctor === Object)
    return true;
  if (!isFunction(Ctor))
    return false;
  let ctorString = cachedCtorStrings.get(Ctor);
  if (ctorString === void 0) {
    ctorString = Function.toString.call(Ctor);
    cachedCtorStrings.set(Ctor, ctorString);
  }
  return ctorString === objectCtorString;
}
function each(obj, iter, strict = true) {
  const type = getArchtype(obj);
  if (type === 0) {
    const keys = strict ? Reflect.ownKeys(obj) : O.keys(obj);
    for (let i = 0; i < keys.length; i++) {
      const key = keys[i];
      iter(key, obj[key], obj);
    }
  } else if (type === 1) {
    for (let i = 0; i < obj.length; i++)
      iter(i, obj[i], obj);
  } else {
    obj.forEach((entry, index) => iter(index, entry, obj));
  }
}
function getArchtype(thing) {
  const state = thing[DRAFT_STATE];
  return state ? state.type_ : isArray(thing) ? 1 : isMap(thing) ? 2 : isSet(thing) ? 3 : 0;
}
var has = (thing, prop2, type = getArchtype(thing)) => type === 2 ? thing.has(prop2) : O[PROTOTYPE].hasOwnProperty.call(thing, prop2);
var get = (thing, prop2, type = getArchtype(thing)) => (
  // @ts-ignore
  type === 2 ? thing.get(prop2) : thing[prop2]
);
var set = (thing, propOrOldValue, value, type = getArchtype(thing)) => {
  if (type === 2)
    thing.set(propOrOldValue, value);
  else if (type === 3) {
    thing.add(value);
  } else
    thing[propOrOldValue] = value;
};
function is(x, y) {
  if (x === y) {
    return x !== 0 || 1 / x === 1 / y;
  } else {
    return x !== x && y !== y;
  }
}
var isArray = Array.isArray;
var isMap = (target) => target instanceof Map;
var isSet = (target) => target instanceof Set;
var isObjectish = (target) => typeof target === "object";
var isFunction = (target) => typeof target === "function";
var isBoolean = (target) => typeof target === "boolean";
function isArrayIndex(value) {
  const n = +value;
  return n >>> 0 === n && "" + n === "" + value;
}
var getProxyDraft = (value) => {
  if (!isObjectish(value))
    return null;
  return value?.[DRAFT_STATE];
};
var latest = (state) => state.copy_ || state.base_;
var getValue = (value) => {
  const proxyDraft = getProxyDraft(value);
  return proxyDraft ? getFinalValue(proxyDraft) : value;
};
var getFinalValue = (state) => state.modified_ ? state.copy_ : state.base_;
var arrayValues = Array[PROTOTYPE][Symbol.iterator];
var isIndexKey = (key) => typeof key === "string" && key.charCodeAt(0) - 48 < 10 && isArrayIndex(key);
function shallowCopy(base2, strict, indexKeys) {
  if (isMap(base2)) {
    return new Map(base2);
  }
  if (isSet(base2)) {
    return new Set(base2);
  }
  if (isArray(base2)) {
    if (O.isFrozen(base2) && O.getPrototypeOf(base2) === Array[PROTOTYPE] && base2[Symbol.iterator] === arrayValues && (strict !== true || !base2.includes(void 0))) {
      return [...base2];
    }
    return Array[PROTOTYPE].slice.call(base2);
  }
  const isPlain = isPlainObject(base2);
  if (strict === true || strict === "class_only" && !isPlain) {
    const proto = getPrototypeOf(base2);
    const isSafeProto = proto === O[PROTOTYPE] || proto === null;
    const keys = Reflect.ownKeys(base2);
    const copy = proto === O[PROTOTYPE] ? {} : O.create(proto);
    for (let i = 0; i < keys.length; i++) {
      const key = keys[i];
      if (key === DRAFT_STATE)
        continue;
      const desc = O.getOwnPropertyDescriptor(base2, key);
      if (desc.get || desc.set) {
        O.defineProperty(copy, key, {
          [CONFIGURABLE]: true,
          [WRITABLE]: true,
          // could live with !!desc.set as well here...
          [ENUMERABLE]: desc[ENUMERABLE],
          [VALUE]: base2[key]
        });
      } else if (isSafeProto && desc[ENUMERABLE] && (desc[CONFIGURABLE] || desc[WRITABLE] === false) && key !== "__proto__") {
        copy[key] = desc[VALUE];
      } else {
        if (desc[WRITABLE] === false) {
          desc[WRITABLE] = true;
          desc[CONFIGURABLE] = true;
        }
        O.defineProperty(copy, key, desc);
      }
    }
    return copy;
  } else {
    const proto = getPrototypeOf(base2);
    if (proto !== null && isPlain) {
      return indexKeys && !O[PROTOTYPE].hasOwnProperty.call(base2, "__proto__") ? O.assign({}, base2) : { ...base2 };
    }
    const obj = O.create(proto);
    return O.assign(obj, base2);
  }
}
function freeze(obj, deep = false) {
  if (!freezeShallow(obj) || !deep)
    return obj;
  const stack = [obj];
  function freezeChild(value) {
    if (freezeShallow(value))
      stack.push(value);
  }
  while (stack.length) {
    const cur = stack.pop();
    const type = getArchtype(cur);
    if (type < 2) {
      const keys = type === 0 ? O.keys(cur) : void 0;
      const length = keys ? keys.length : cur.length;
      for (let i = 0; i < length; i++) {
        freezeChild(cur[keys ? keys[i] : i]);
      }
    } else {
      cur.forEach(freezeChild);
    }
  }
  return obj;
}
function freezeShallow(obj) {
  if (isFrozen(obj) || isDraft(obj) || !isDraftable(obj))
    return false;
  if (getArchtype(obj) > 1) {
    O.defineProperties(obj, {
      set: dontMutateMethodOverride,
      add: dontMutateMethodOverride,
      clear: dontMutateMethodOverride,
      delete: dontMutateMethodOverride
    });
    if (isMap(obj))
      O.defineProperties(obj, {
        getOrInsert: dontMutateMethodOverride,
        getOrInsertComputed: dontMutateMethodOverride
      });
  }
  O.freeze(obj);
  return true;
}
function dontMutateFrozenCollections() {
  die(2);
}
var dontMutateMethodOverride = {
  [VALUE]: dontMutateFrozenCollections
};
function isFrozen(obj) {
  if (obj === null || !isObjectish(obj))
    return true;
  return O.isFrozen(obj);
}
var PluginMapSet = "MapSet";
var PluginPatches = "Patches";
var PluginArrayMethods = "ArrayMethods";
var plugins = {};
function getPlugin(pluginKey) {
  const plugin = plugins[pluginKey];
  if (!plugin) {
    die(0, pluginKey);
  }
  return plugin;
}
function getOptionalPlugin(pluginKey) {
  return plugins[pluginKey];
}
function loadPlugin(pluginKey, implementation) {
  if (!plugins[pluginKey])
    plugins[pluginKey] = implementation;
}
var currentScope;
var getCurrentScope = () => currentScope;
var createScope = (parent_, immer_) => ({
  drafts_: [],
  parent_,
  immer_,
  unfinalizedDrafts_: 0,
  handledSet_: void 0,
  processedForPatches_: void 0,
  mapSetPlugin_: getOptionalPlugin(PluginMapSet),
  arrayMethodsPlugin_: getOptionalPlugin(PluginArrayMethods)
});
function usePatchesInScope(scope, patchListener) {
  if (patchListener) {
    scope.patchPlugin_ = getPlugin(PluginPatches);
    scope.patches_ = [];
    scope.inversePatches_ = [];
    scope.patchListener_ = patchListener;
  }
}
function revokeScope(scope) {
  leaveScope(scope);
  scope.drafts_.forEach(revokeDraft);
  scope.drafts_ = null;
}
function leaveScope(scope) {
  if (scope === currentScope) {
    currentScope = scope.parent_;
  }
}
var enterScope = (immer2) => currentScope = createScope(currentScope, immer2);
function revokeDraft(state) {
  if (state.type_ === 0 || state.type_ === 1)
    state.revoke_();
  else
    state.revoked_ = true;
}
function processResult(result, scope) {
  scope.unfinalizedDrafts_ = scope.drafts_.length;
  const baseDraft = scope.drafts_[0].draft_;
  const isReplaced = result !== void 0 && result !== baseDraft;
  if (isReplaced) {
    if (baseDraft[DRAFT_STATE].modified_) {
      revokeScope(scope);
      die(4);
    }
    if (isDraftable(result)) {
      result = finalize(scope, result);
    }
    const { patchPlugin_ } = scope;
    if (patchPlugin_) {
      patchPlugin_.generateReplacementPatches_(
        baseDraft[DRAFT_STATE].base_,
        result,
        scope
      );
    }
  } else {
    result = finalize(scope, baseDraft);
  }
  if (shouldAutoFreeze(scope)) {
    freezeDraftCopies(scope);
    freeze(result, true);
  }
  revokeScope(scope);
  if (scope.patches_) {
    scope.patchListener_(scope.patches_, scope.inversePatches_);
  }
  return result !== NOTHING ? result : void 0;
}
function finalize(rootScope, value) {
  if (isFrozen(value))
    return value;
  const state = value[DRAFT_STATE];
  if (!state) {
    return handleValue(value, rootScope);
  }
  if (!isSameScope(state, rootScope)) {
    return value;
  }
  if (!state.modified_) {
    return state.base_;
  }
  if (!state.finalized_) {
    finalizeDrafts(rootScope, state.callbacks_);
    generatePatchesAndFinalize(state, rootScope);
  }
  return state.copy_;
}
var shouldAutoFreeze = (scope) => !scope.parent_ && scope.immer_.autoFreeze_;
function freezeDraftCopies(scope) {
  const drafts = scope.drafts_;
  for (let i = drafts.length - 1; i >= 0; i--) {
    const state = drafts[i];
    const { copy_ } = state;
    if (!state.modified_ || !copy_ || isFrozen(copy_))
      continue;
    if (!isFrozen(state.base_) || state.type_ === 3) {
      freeze(copy_, true);
      continue;
    }
    const { assigned_ } = state;
    if (state.type_ === 1 && state.allIndicesReassigned_) {
      if (hasAssignedIndex(assigned_)) {
        freeze(copy_, true);
        continue;
      }
    } else if (assigned_) {
      assigned_.forEach((isAssigned, key) => {
        if (isAssigned && isWalkedByFreeze(state, copy_, key))
          freeze(get(copy_, key, state.type_), true);
      });
    }
    freeze(copy_);
  }
}
function hasAssignedIndex(assigned) {
  for (const [key, isAssigned] of assigned) {
    if (isAssigned && key !== "length")
      return true;
  }
  return false;
}
function isWalkedByFreeze(state, copy, key) {
  switch (state.type_) {
    case 2:
      return true;
    case 1:
      return isArrayIndex(key);
    default:
      return typeof key === "string" && Object.prototype.propertyIsEnumerable.call(copy, key);
  }
}
function markStateFinalized(state) {
  state.finalized_ = true;
  state.scope_.unfinalizedDrafts_--;
}
function markReplacedDraft(state, rootScope) {
  if (!state.finalized_ && !(state.modified_ && rootScope.patches_)) {
    markStateFinalized(state);
  }
}
var isSameScope = (state, rootScope) => state.scope_ === rootScope;
var EMPTY_LOCATIONS_RESULT = [];
function updateDraftInParent(parent, draftValue, finalizedValue, originalKey) {
  const parentCopy = latest(parent);
  const parentType = parent.type_;
  if (originalKey !== void 0) {
    const currentValue = get(parentCopy, originalKey, parentType);
    if (currentValue === draftValue) {
      set(parentCopy, originalKey, finalizedValue, parentType);
      return;
    }
  }
  if (parentType === 1 && !parent.draftLocations_ && parent.scope_.drafts_.length <= 16) {
    parent.draftLocations_ = { values_: parentCopy, remaining_: 4 };
  }
  if (!parent.draftLocations_ && parentType === 0 && !parent.scope_.immer_.useStrictShallowCopy_ && !Object.getOwnPropertySymbols(parentCopy).length) {
    parent.draftLocations_ = {
      values_: Object.values(parentCopy),
      remaining_: 16
    };
  }
  if (parent.draftLocations_ && !(parent.draftLocations_ instanceof Map)) {
    const cache = parent.draftLocations_;
    if (cache.absent_ === draftValue)
      return;
    if (cache.remaining_ > 0) {
      cache.remaining_--;
      if (parentType === 1) {
        let from = 0;
        while ((from = Array.prototype.indexOf.call(
          parentCopy,
          draftValue,
          from
        )) !== -1) {
          parentCopy[from++] = finalizedValue;
        }
        return;
      }
      if (!cache.values_.includes(draftValue)) {
        cache.absent_ = draftValue;
        return;
      }
    } else if (parentType === 0 && !cache.values_.some(isDraft)) {
      parent.draftLocations_ = /* @__PURE__ */ new Map();
      return;
    }
    parent.draftLocations_ = void 0;
  }
  if (!parent.draftLocations_) {
    const draftLocations = parent.draftLocations_ = /* @__PURE__ */ new Map();
    each(parentCopy, (key, value) => {
      if (isDraft(value)) {
        const keys = draftLocations.get(value) || [];
        keys.push(key);
        draftLocations.set(value, keys);
      }
    });
  }
  const locations = parent.draftLocations_.get(draftValue) ?? EMPTY_LOCATIONS_RESULT;
  for (const location of locations) {
    set(parentCopy, location, finalizedValue, parentType);
  }
}
function finalizeDrafts(rootScope, callbacks) {
  const drafts = rootScope.drafts_;
  const mapSetPlugin = rootScope.mapSetPlugin_;
  for (let i = drafts.length - 1; i >= 0; i--) {
    const state = drafts[i];
    mapSetPlugin?.fixSetContents(state);
    const parent = state.parent_;
    if (parent?.copy_ && state.key_ !== void 0) {
      updateDraftInParent(
        parent,
        state.draft_,
        getFinalValue(state),
        state.key_
      );
    }
  }
  while (callbacks.length > 0) {
    callbacks.pop()(rootScope);
  }
  const { patchPlugin_ } = rootScope;
  for (let i = drafts.length - 1; i >= 0; i--) {
    const state = drafts[i];
    if (state.parent_ && state.key_ !== void 0) {
      generatePatchesAndFinalize(state, rootScope);
    } else if (state.modified_ && patchPlugin_) {
      patchPlugin_.generatePatches_(state, [], rootScope);
    }
  }
}
function generatePatchesAndFinalize(state, rootScope) {
  const shouldFinalize = state.modified_ && !state.finalized_ && (state.type_ === 3 || state.type_ === 1 && state.allIndicesReassigned_ || (state.assigned_?.size ?? 0) > 0);
  if (shouldFinalize) {
    const { patchPlugin_ } = rootScope;
    if (patchPlugin_) {
      const basePath = patchPlugin_.getPath(state);
      if (basePath) {
        patchPlugin_.generatePatches_(state, basePath, rootScope);
      }
    }
    markStateFinalized(state);
  }
}
function handleCrossReference(target, key, value) {
  const { scope_ } = target;
  if (isDraft(value)) {
    const state = value[DRAFT_STATE];
    if (isSameScope(state, scope_)) {
      state.callbacks_.push(function crossReferenceCleanup() {
        prepareCopy(target, key);
        const finalizedValue = getFinalValue(state);
        updateDraftInParent(target, value, finalizedValue, key);
      });
    }
  } else if (isDraftable(value)) {
    target.callbacks_.push(function nestedDraftCleanup() {
      const targetCopy = latest(target);
      if (target.type_ === 3) {
        if (targetCopy.has(value)) {
          handleValue(value, scope_);
        }
      } else {
        if (scope_.drafts_.length < 2 || !target.copy_)
          return;
        const { assigned_, allIndicesReassigned_ } = target;
        if (get(targetCopy, key, target.type_) === value ? assigned_.get(key) === true : (
          // The array methods plugin moves elements on the copy directly,
          // so the value may no longer be at the index it was inserted at.
          allIndicesReassigned_ && targetCopy.includes(value)
        )) {
          handleValue(
            value,
            scope_,
            isWalkedByFreeze(target, target.copy_, key)
          );
        }
      }
    });
  }
}
function handleValue(target, rootScope, freezable = true) {
  if (!rootScope.immer_.autoFreeze_ && rootScope.unfinalizedDrafts_ < 1) {
    return target;
  }
  if (!isDraft(target) && isDraftable(target)) {
    const strict = rootScope.immer_.shouldUseStrictIteration();
    const doFreeze = freezable && !strict && shouldAutoFreeze(rootScope);
    walkValue(
      target,
      rootScope,
      doFreeze ? void 0 : rootScope.handledSet_ ?? (rootScope.handledSet_ = /* @__PURE__ */ new Set()),
      strict,
      doFreeze
    );
  }
  return target;
}
function walkValue(root, rootScope, handledSet, strict, doFreeze) {
  const stack = [root];
  while (stack.length) {
    const target = stack.pop();
    if (isFrozen(target) || handledSet?.has(target))
      continue;
    if (!strict) {
      if (isArray(target)) {
        const length = target.length;
        let hasObjects = false;
        for (let i = 0; i < length; i++) {
          const value = target[i];
          if (value === null || typeof value !== "object")
            continue;
          hasObjects = true;
          const state = value[DRAFT_STATE];
          if (state) {
            if (isSameScope(state, rootScope)) {
              const finalValue = getFinalValue(state);
              target[i] = finalValue;
              markReplacedDraft(state, rootScope);
              if (doFreeze && !state.modified_)
                stack.push(finalValue);
            }
          } else {
            stack.push(value);
          }
        }
        if (handledSet && (hasObjects || length > 8))
          handledSet.add(target);
        if (doFreeze)
          Object.freeze(target);
        continue;
      }
      if (getPrototypeOf(target) === Object.prototype) {
        let hasObjects = false;
        let count = 0;
        for (const key in target) {
          count++;
          const value = target[key];
          if (value === null || typeof value !== "object")
            continue;
          hasObjects = true;
          const state = value[DRAFT_STATE];
          if (state) {
            if (isSameScope(state, rootScope)) {
              const finalValue = getFinalValue(state);
              target[key] = finalValue;
              markReplacedDraft(state, rootScope);
              if (doFreeze && !state.modified_)
                stack.push(finalValue);
            }
          } else {
            stack.push(value);
          }
        }
        if (handledSet && (hasObjects || count > 8))
          handledSet.add(target);
        if (doFreeze)
          Object.freeze(target);
        continue;
      }
      if (!isDraftable(target))
        continue;
    }
    const targetType = getArchtype(target);
    handledSet?.add(target);
    const entries = targetType === 3 ? new Set(target) : target;
    if (targetType === 3)
      target.clear();
    each(
      entries,
      (key, value) => {
        if (value === null || typeof value !== "object" && typeof value !== "function") {
          if (targetType === 3)
            target.add(value);
        } else if (isDraft(value)) {
          const state = value[DRAFT_STATE];
          if (isSameScope(state, rootScope)) {
            const updatedValue = getFinalValue(state);
            set(target, key, updatedValue, targetType);
            markReplacedDraft(state, rootScope);
            if (doFreeze && !state.modified_)
              stack.push(updatedValue);
          } else if (targetType === 3) {
            target.add(value);
          }
        } else {
          if (isDraftable(value))
            stack.push(value);
          if (targetType === 3)
            target.add(value);
        }
      },
      strict
    );
    if (doFreeze)
      freeze(target);
  }
}
function createProxyProxy(base2, parent) {
  const baseIsArray = isArray(base2);
  const state = {
    type_: baseIsArray ? 1 : 0,
    // Track which produce call this is associated with.
    scope_: parent ? parent.scope_ : getCurrentScope(),
    // True for both shallow and deep changes.
    modified_: false,
    // Used during finalization.
    finalized_: false,
    // Track which properties have been assigned (true) or deleted (false).
    // actually instantiated in `prepareCopy()`
    assigned_: void 0,
    // The parent draft state.
    parent_: parent,
    // The base state.
    base_: base2,
    // The base proxy.
    draft_: null,
    // set below
    // The base copy with any updated values.
    copy_: null,
    // Called by the `produce` function.
    revoke_: null,
    isManual_: false,
    // `callbacks` actually gets assigned in `createProxy`
    callbacks_: void 0,
    childKey_: void 0,
    childDraft_: void 0,
    baseIsDraft_: !!base2[DRAFT_STATE]
  };
  let target = state;
  let traps = objectTraps;
  if (baseIsArray) {
    target = [state];
    traps = arrayTraps;
  }
  const { revoke, proxy } = Proxy.revocable(target, traps);
  state.draft_ = proxy;
  state.revoke_ = revoke;
  return [proxy, state];
}
var hasOwn = Object.prototype.hasOwnProperty;
var objectTraps = {
  get(state, prop2) {
    if (prop2 === DRAFT_STATE)
      return state;
    const source = latest(state);
    if (!hasOwn.call(source, prop2)) {
      if (state.type_ === 1 && typeof prop2 === "string") {
        const arrayPlugin = state.scope_.arrayMethodsPlugin_;
        if (arrayPlugin?.isArrayOperationMethod(prop2)) {
          return arrayPlugin.createMethodInterceptor(state, prop2);
        }
      }
      return readPropFromProto(state, source, prop2);
    }
    const value = source[prop2];
    if (state.finalized_ || value === null || typeof value !== "object" && typeof value !== "function") {
      return value;
    }
    if (value === (state.baseIsDraft_ ? peek(state.base_, prop2) : state.base_[prop2]) || isRelocatedBaseRef(state, prop2, value)) {
      if (!isDraftable(value))
        return value;
      if (state.type_ === 1 && state.operationMethod && typeof prop2 === "string" && isArrayIndex(prop2)) {
        return value;
      }
      const childKey = state.type_ === 1 ? +prop2 : prop2;
      if (!state.copy_) {
        if (state.childDraft_ === void 0) {
          state.childKey_ = childKey;
          return state.childDraft_ = createProxy(
            state.scope_,
            value,
            state,
            childKey
          );
        }
        if (state.childKey_ === childKey)
          return state.childDraft_;
      }
      prepareCopy(state, prop2);
      const childDraft = createProxy(state.scope_, value, state, childKey);
      return state.copy_[childKey] = childDraft;
    }
    return value;
  },
  has(state, prop2) {
    return prop2 in latest(state);
  },
  ownKeys(state) {
    return Reflect.ownKeys(latest(state));
  },
  set(state, prop2, value) {
    const source = latest(state);
    const desc = hasOwn.call(source, prop2) ? void 0 : getDescriptorFromProto(source, prop2);
    if (desc?.set) {
      desc.set.call(state.draft_, value);
      return true;
    }
    if (!state.modified_) {
      const current2 = cachedChild(state, prop2) ?? peek(latest(state), prop2);
      const currentState = current2?.[DRAFT_STATE];
      if (currentState && currentState.base_ === value) {
        prepareCopy(state, prop2);
        state.copy_[prop2] = value;
        state.assigned_.delete(prop2);
        return true;
      }
      if (is(value, current2) && (value !== void 0 || has(state.base_, prop2, state.type_)))
        return true;
      prepareCopy(state, prop2);
      markChanged(state);
    }
    if (state.copy_[prop2] === value && // special case: handle new props with value 'undefined'
    (value !== void 0 || has(state.copy_, prop2, state.type_)) || // special case: NaN
    Number.isNaN(value) && Number.isNaN(state.copy_[prop2]))
      return true;
    state.copy_[prop2] = value;
    state.assigned_.set(prop2, true);
    handleCrossReference(state, prop2, value);
    return true;
  },
  deleteProperty(state, prop2) {
    prepareCopy(state, prop2);
    if (peek(state.base_, prop2) !== void 0 || prop2 in state.base_) {
      state.assigned_.set(prop2, false);
      markChanged(state);
    } else {
      state.assigned_.delete(prop2);
    }
    if (state.copy_) {
      delete state.copy_[prop2];
    }
    return true;
  },
  // Note: We never coerce `desc.value` into an Immer draft, because we can't make
  // the same guarantee in ES5 mode.
  getOwnPropertyDescriptor(state, prop2) {
    const owner = latest(state);
    const desc = Reflect.getOwnPropertyDescriptor(owner, prop2);
    if (!desc)
      return desc;
    return {
      [WRITABLE]: true,
      [CONFIGURABLE]: state.type_ !== 1 || prop2 !== "length",
      [ENUMERABLE]: desc[ENUMERABLE],
      [VALUE]: cachedChild(state, prop2) ?? owner[prop2]
    };
  },
  defineProperty() {
    die(11);
  },
  getPrototypeOf(state) {
    return getPrototypeOf(state.base_);
  },
  setPrototypeOf() {
    die(12);
  }
};
var arrayTraps = {
  get(state, prop2, receiver) {
    return objectTraps.get(state[0], prop2, receiver);
  },
  has(state, prop2) {
    return prop2 in latest(state[0]);
  },
  ownKeys(state) {
    return Reflect.ownKeys(latest(state[0]));
  },
  getOwnPropertyDescriptor(state, prop2) {
    return objectTraps.getOwnPropertyDescriptor(state[0], prop2);
  },
  defineProperty() {
    die(11);
  },
  getPrototypeOf(state) {
    return getPrototypeOf(state[0].base_);
  },
  setPrototypeOf() {
    die(12);
  }
};
arrayTraps.deleteProperty = function(state, prop2) {
  if (isNaN(parseInt(prop2)))
    die(13);
  return arrayTraps.set.call(this, state, prop2, void 0);
};
arrayTraps.set = function(state, prop2, value) {
  if (prop2 !== "length" && isNaN(parseInt(prop2)))
    die(14);
  const arrayState = state[0];
  if (prop2 !== "length" || !getOptionalPlugin(PluginPatches))
    return objectTraps.set.call(this, arrayState, prop2, value, arrayState);
  const oldLength = latest(arrayState).length;
  const result = objectTraps.set.call(
    this,
    arrayState,
    prop2,
    value,
    arrayState
  );
  const end = Math.min(oldLength, arrayState.base_.length);
  for (let i = +value; i < end; i++)
    arrayState.assigned_.set("" + i, true);
  return result;
};
function cachedChild(state, prop2) {
  if (state.copy_ || state.childDraft_ === void 0)
    return void 0;
  const key = state.type_ === 1 ? +prop2 : prop2;
  return state.childKey_ === key ? state.childDraft_ : void 0;
}
function peek(draft, prop2) {
  const state = draft[DRAFT_STATE];
  if (!state)
    return draft[prop2];
  return cachedChild(state, prop2) ?? latest(state)[prop2];
}
function isRelocatedBaseRef(state, prop2, value) {
  if (state.type_ !== 1 || !state.allIndicesReassigned_ || !isDraftable(value) || value[DRAFT_STATE]) {
    return false;
  }
  const arrayState = state;
  return (arrayState.baseRefs_ ?? (arrayState.baseRefs_ = new Set(arrayState.base_))).has(value);
}
function readPropFromProto(state, source, prop2) {
  const desc = getDescriptorFromProto(source, prop2);
  return desc ? VALUE in desc ? desc[VALUE] : (
    // This is a very special case, if the prop is a getter defined by the
    // prototype, we should invoke it with the draft as context!
    desc.get?.call(state.draft_)
  ) : void 0;
}
function getDescriptorFromProto(source, prop2) {
  if (!(prop2 in source))
    return void 0;
  let proto = getPrototypeOf(source);
  while (proto) {
    const desc = Object.getOwnPropertyDescriptor(proto, prop2);
    if (desc)
      return desc;
    proto = getPrototypeOf(proto);
  }
  return void 0;
}
function markChanged(state) {
  let current2 = state;
  while (current2 && !current2.modified_) {
    current2.modified_ = true;
    const parent = current2.parent_;
    if (parent && !parent.copy_ && parent.type_ < 2)
      prepareCopy(parent, current2.key_);
    current2 = parent;
  }
}
function prepareCopy(state, key) {
  if (!state.copy_) {
    state.assigned_ = /* @__PURE__ */ new Map();
    state.copy_ = shallowCopy(
      state.base_,
      state.scope_.immer_.useStrictShallowCopy_,
      state.type_ === 0 && isIndexKey(key)
    );
    const childDraft = state.childDraft_;
    if (childDraft !== void 0) {
      const proxyState = state;
      state.copy_[proxyState.childKey_] = childDraft;
      proxyState.childKey_ = proxyState.childDraft_ = void 0;
    }
  }
}
var Immer2 = class {
  constructor(config) {
    this.autoFreeze_ = true;
    this.useStrictShallowCopy_ = false;
    this.useStrictIteration_ = false;
    this.produce = (base2, recipe, patchListener) => {
      if (isFunction(base2) && !isFunction(recipe)) {
        const defaultBase = recipe;
        recipe = base2;
        const self = this;
        return function curriedProduce(base22 = defaultBase, ...args) {
          return self.produce(base22, (draft) => recipe.call(this, draft, ...args));
        };
      }
      if (!isFunction(recipe))
        die(6);
      if (patchListener !== void 0 && !isFunction(patchListener))
        die(7);
      let result;
      if (isDraftable(base2)) {
        const scope = enterScope(this);
        const proxy = createProxy(scope, base2, void 0);
        let hasError = true;
        try {
          result = recipe(proxy);
          hasError = false;
        } finally {
          if (hasError)
            revokeScope(scope);
          else
            leaveScope(scope);
        }
        usePatchesInScope(scope, patchListener);
        return processResult(result, scope);
      } else if (!base2 || !isObjectish(base2)) {
        result = recipe(base2);
        if (result === void 0)
          result = base2;
        if (result === NOTHING)
          result = void 0;
        if (this.autoFreeze_)
          freeze(result, true);
        if (patchListener) {
          const p = [];
          const ip = [];
          getPlugin(PluginPatches).generateReplacementPatches_(base2, result, {
            patches_: p,
            inversePatches_: ip
          });
          patchListener(p, ip);
        }
        return result;
      } else
        die(1, base2);
    };
    this.produceWithPatches = (base2, recipe) => {
      if (isFunction(base2)) {
        const defaultBase = recipe;
        const self = this;
        return function curriedProduceWithPatches(state = defaultBase, ...args) {
          return self.produceWithPatches(state, (draft) => base2.call(this, draft, ...args));
        };
      }
      let patches, inversePatches;
      const result = this.produce(base2, recipe, (p, ip) => {
        patches = p;
        inversePatches = ip;
      });
      return [result, patches, inversePatches];
    };
    if (isBoolean(config?.autoFreeze))
      this.setAutoFreeze(config.autoFreeze);
    const strictShallowCopy = config?.useStrictShallowCopy;
    if (isBoolean(strictShallowCopy) || strictShallowCopy === "class_only")
      this.setUseStrictShallowCopy(strictShallowCopy);
    if (isBoolean(config?.useStrictIteration))
      this.setUseStrictIteration(config.useStrictIteration);
  }
  createDraft(base2) {
    if (!isDraftable(base2))
      die(8);
    if (isDraft(base2))
      base2 = current(base2);
    const scope = enterScope(this);
    const proxy = createProxy(scope, base2, void 0);
    proxy[DRAFT_STATE].isManual_ = true;
    leaveScope(scope);
    return proxy;
  }
  finishDraft(draft, patchListener) {
    const state = draft && draft[DRAFT_STATE];
    if (!state || !state.isManual_)
      die(9);
    const { scope_: scope } = state;
    usePatchesInScope(scope, patchListener);
    return processResult(void 0, scope);
  }
  /**
   * Pass true to automatically freeze all copies created by Immer.
   *
   * By default, auto-freezing is enabled.
   */
  setAutoFreeze(value) {
    this.autoFreeze_ = value;
  }
  /**
   * Pass true to enable strict shallow copy.
   *
   * By default, immer does not copy the object descriptors such as getter, setter and non-enumrable properties.
   */
  setUseStrictShallowCopy(value) {
    this.useStrictShallowCopy_ = value;
  }
  /**
   * Pass false to use faster iteration that skips symbols and non-enumerable
   * properties.
   *
   * By default, strict iteration is disabled (only enumerable string properties).
   */
  setUseStrictIteration(value) {
    this.useStrictIteration_ = value;
  }
  shouldUseStrictIteration() {
    return this.useStrictIteration_;
  }
  applyPatches(base2, patches) {
    let i;
    for (i = patches.length - 1; i >= 0; i--) {
      const patch = patches[i];
      if (patch.path.length === 0 && patch.op === "replace") {
        base2 = patch.value;
        break;
      }
    }
    if (i > -1) {
      patches = patches.slice(i + 1);
    }
    const applyPatchesImpl = getPlugin(PluginPatches).applyPatches_;
    if (isDraft(base2)) {
      return applyPatchesImpl(base2, patches);
    }
    return this.produce(
      base2,
      (draft) => applyPatchesImpl(draft, patches)
    );
  }
};
function createProxy(rootScope, value, parent, key) {
  const [draft, state] = isMap(value) ? getPlugin(PluginMapSet).proxyMap_(value, parent) : isSet(value) ? getPlugin(PluginMapSet).proxySet_(value, parent) : createProxyProxy(value, parent);
  const scope = parent?.scope_ ?? getCurrentScope();
  scope.drafts_.push(state);
  state.callbacks_ = parent?.callbacks_ ?? [];
  state.key_ = key;
  return draft;
}
function current(value) {
  if (!isDraft(value))
    die(10, value);
  return currentImpl(value);
}
function currentImpl(value) {
  if (!isDraftable(value) || isFrozen(value))
    return value;
  const state = value[DRAFT_STATE];
  const baseIsDraft = state && isDraft(state.base_);
  let copy;
  let strict = true;
  let keys;
  if (state) {
    if (!state.modified_)
      return baseIsDraft ? currentImpl(state.base_) : state.base_;
    strict = state.scope_.immer_.shouldUseStrictIteration();
    const { copy_ } = state;
    if (state.type_ === 0) {
      keys = strict ? Reflect.ownKeys(copy_) : Object.keys(copy_);
      copy = shallowCopy(
        copy_,
        state.scope_.immer_.useStrictShallowCopy_,
        isIndexKey(keys[0])
      );
    } else {
      copy = shallowCopy(
        state.type_ === 3 ? value : copy_,
        state.scope_.immer_.useStrictShallowCopy_
      );
    }
  } else {
    copy = shallowCopy(value, true);
  }
  const source = copy;
  const setCopy = isSet(copy);
  if (setCopy)
    copy = /* @__PURE__ */ new Set();
  const base2 = state && !setCopy && !baseIsDraft ? state.base_ : void 0;
  const visit = (key, childValue) => {
    if (base2 !== void 0 && childValue === get(base2, key, state.type_))
      return;
    const childCopy = currentImpl(childValue);
    if (setCopy || childCopy !== childValue)
      set(copy, key, childCopy);
  };
  if (keys) {
    for (let i = 0; i < keys.length; i++)
      visit(keys[i], source[keys[i]]);
  } else {
    each(source, visit, strict);
  }
  return copy;
}
var _globalIterator = globalThis.Iterator;
var hasIteratorFrom = typeof _globalIterator?.from === "function";
function enableMapSet() {
  class DraftMap extends Map {
    constructor(target, parent) {
      super();
      this[DRAFT_STATE] = {
        type_: 2,
        parent_: parent,
        scope_: parent ? parent.scope_ : getCurrentScope(),
        modified_: false,
        finalized_: false,
        copy_: void 0,
        assigned_: void 0,
        base_: target,
        draft_: this,
        isManual_: false,
        revoked_: false,
        callbacks_: []
      };
    }
    get size() {
      const state = this[DRAFT_STATE];
      assertUnrevoked(state);
      return latest(state).size;
    }
    has(key) {
      const state = this[DRAFT_STATE];
      assertUnrevoked(state);
      return latest(state).has(key);
    }
    set(key, value) {
      const state = this[DRAFT_STATE];
      assertUnrevoked(state);
      if (!latest(state).has(key) || !is(latest(state).get(key), value)) {
        prepareMapCopy(state);
        markChanged(state);
        state.assigned_.set(key, true);
        state.copy_.set(key, value);
        state.assigned_.set(key, true);
        handleCrossReference(state, key, value);
      }
      return this;
    }
    delete(key) {
      if (!this.has(key)) {
        return false;
      }
      const state = this[DRAFT_STATE];
      assertUnrevoked(state);
      prepareMapCopy(state);
      markChanged(state);
      if (state.base_.has(key)) {
        state.assigned_.set(key, false);
      } else {
        state.assigned_.delete(key);
      }
      state.copy_.delete(key);
      return true;
    }
    clear() {
      const state = this[DRAFT_STATE];
      assertUnrevoked(state);
      if (latest(state).size) {
        prepareMapCopy(state);
        markChanged(state);
        state.assigned_ = /* @__PURE__ */ new Map();
        each(state.base_, (key) => {
          state.assigned_.set(key, false);
        });
        state.copy_.clear();
      }
    }
    forEach(cb, thisArg) {
      const state = this[DRAFT_STATE];
      assertUnrevoked(state);
      prepareMapCopy(state);
      latest(state).forEach((_value, key, _map) => {
        cb.call(thisArg, this.get(key), key, this);
      });
    }
    get(key) {
      const state = this[DRAFT_STATE];
      assertUnrevoked(state);
      const value = latest(state).get(key);
      if (state.finalized_ || !isDraftable(value)) {
        return value;
      }
      if (value !== state.base_.get(key)) {
        return value;
      }
      const draft = createProxy(state.scope_, value, state, key);
      prepareMapCopy(state);
      state.copy_.set(key, draft);
      return draft;
    }
    getOrInsert(key, value) {
      if (this.has(key)) {
        return this.get(key);
      }
      this.set(key, value);
      return value;
    }
    getOrInsertComputed(key, callback) {
      assertUnrevoked(this[DRAFT_STATE]);
      if (typeof callback !== "function") {
        throw new TypeError("getOrInsertComputed callback is not a function");
      }
      if (this.has(key)) {
        return this.get(key);
      }
      const canonicalKey = Object.is(key, -0) ? 0 : key;
      const value = callback(canonicalKey);
      this.set(canonicalKey, value);
      return value;
    }
    keys() {
      const state = this[DRAFT_STATE];
      assertUnrevoked(state);
      prepareMapCopy(state);
      return latest(state).keys();
    }
    values() {
      const iterator = this.keys();
      return iteratorFrom({
        next: () => {
          const r = iterator.next();
          if (r.done)
            return r;
          const value = this.get(r.value);
          return {
            done: false,
            value
          };
        }
      });
    }
    entries() {
      const iterator = this.keys();
      return iteratorFrom({
        next: () => {
          const r = iterator.next();
          if (r.done)
            return r;
          const value = this.get(r.value);
          return {
            done: false,
            value: [r.value, value]
          };
        }
      });
    }
    [(DRAFT_STATE, Symbol.iterator)]() {
      return this.entries();
    }
  }
  function iteratorFrom(iterable) {
    if (hasIteratorFrom) {
      return _globalIterator.from(iterable);
    }
    const iterator = {
      ...iterable,
      [Symbol.iterator]: () => iterator
    };
    return iterator;
  }
  function proxyMap_(target, parent) {
    const map = new DraftMap(target, parent);
    return [map, map[DRAFT_STATE]];
  }
  function prepareMapCopy(state) {
    if (!state.copy_) {
      state.assigned_ = /* @__PURE__ */ new Map();
      state.copy_ = new Map(state.base_);
    }
  }
  class DraftSet extends Set {
    constructor(target, parent) {
      super();
      this[DRAFT_STATE] = {
        type_: 3,
        parent_: parent,
        scope_: parent ? parent.scope_ : getCurrentScope(),
        modified_: false,
        finalized_: false,
        copy_: void 0,
        base_: target,
        draft_: this,
        drafts_: /* @__PURE__ */ new Map(),
        revoked_: false,
        isManual_: false,
        assigned_: void 0,
        callbacks_: []
      };
    }
    get size() {
      const state = this[DRAFT_STATE];
      assertUnrevoked(state);
      return latest(state).size;
    }
    has(value) {
      const state = this[DRAFT_STATE];
      assertUnrevoked(state);
      if (!state.copy_) {
        return state.base_.has(value);
      }
      if (state.copy_.has(value))
        return true;
      if (state.drafts_.has(value) && state.copy_.has(state.drafts_.get(value)))
        return true;
      return false;
    }
    add(value) {
      const state = this[DRAFT_STATE];
      assertUnrevoked(state);
      if (!this.has(value)) {
        prepareSetCopy(state);
        markChanged(state);
        state.copy_.add(value);
        handleCrossReference(state, value, value);
      }
      return this;
    }
    delete(value) {
      if (!this.has(value)) {
        return false;
      }
      const state = this[DRAFT_STATE];
      assertUnrevoked(state);
      prepareSetCopy(state);
      markChanged(state);
      return state.copy_.delete(value) || (state.drafts_.has(value) ? state.copy_.delete(state.drafts_.get(value)) : (
        /* istanbul ignore next */
        false
      ));
    }
    clear() {
      const state = this[DRAFT_STATE];
      assertUnrevoked(state);
      if (latest(state).size) {
        if (state.copy_)
          state.copy_.clear();
        else
          state.copy_ = /* @__PURE__ */ new Set();
        markChanged(state);
      }
    }
    values() {
      const state = this[DRAFT_STATE];
      assertUnrevoked(state);
      prepareSetCopy(state);
      return state.copy_.values();
    }
    entries() {
      const state = this[DRAFT_STATE];
      assertUnrevoked(state);
      prepareSetCopy(state);
      return state.copy_.entries();
    }
    keys() {
      return this.values();
    }
    [(DRAFT_STATE, Symbol.iterator)]() {
      return this.values();
    }
    forEach(cb, thisArg) {
      const iterator = this.values();
      let result = iterator.next();
      while (!result.done) {
        cb.call(thisArg, result.value, result.value, this);
        result = iterator.next();
      }
    }
  }
  for (const name of [
    "union",
    "intersection",
    "difference",
    "symmetricDifference",
    "isSubsetOf",
    "isSupersetOf",
    "isDisjointFrom"
  ]) {
    const method = Set.prototype[name];
    if (method)
      DraftSet.prototype[name] = function(other) {
        const values = /* @__PURE__ */ new Map();
        const toOriginals = (source) => new Set(
          Array.from(source.keys(), (value) => {
            let original2 = value;
            let state;
            while (state = getProxyDraft(original2))
              original2 = state.base_;
            values.set(original2, value);
            return original2;
          })
        );
        if (other.size >= 0)
          other = toOriginals(other);
        const result = method.call(toOriginals(this), other);
        return isSet(result) ? new Set(Array.from(result, (value) => values.get(value))) : result;
      };
  }
  function proxySet_(target, parent) {
    const set2 = new DraftSet(target, parent);
    return [set2, set2[DRAFT_STATE]];
  }
  function prepareSetCopy(state) {
    if (!state.copy_) {
      state.copy_ = /* @__PURE__ */ new Set();
      state.base_.forEach((value) => {
        if (isDraftable(value)) {
          const draft = createProxy(state.scope_, value, state, value);
          state.drafts_.set(value, draft);
          state.copy_.add(draft);
        } else {
          state.copy_.add(value);
        }
      });
    }
  }
  function assertUnrevoked(state) {
    if (state.revoked_)
      die(3, JSON.stringify(latest(state)));
  }
  function fixSetContents(target) {
    if (target.type_ === 3 && target.copy_) {
      const copy = new Set(target.copy_);
      target.copy_.clear();
      copy.forEach((value) => {
        target.copy_.add(getValue(value));
      });
    }
  }
  loadPlugin(PluginMapSet, { proxyMap_, proxySet_, fixSetContents });
}
var immer = new Immer2();
var produce = immer.produce;

// main.js
enableMapSet();
var base = { scores: /* @__PURE__ */ new Map([["ann", 1]]), tags: /* @__PURE__ */ new Set(["a"]) };
var next = produce(base, (draft) => {
  draft.scores.set("bob", 2);
  draft.scores.delete("ann");
  draft.tags.add("b");
});
var mapDrafted = next.scores.get("bob") === 2 && !next.scores.has("ann") && base.scores.get("ann") === 1 && !base.scores.has("bob") && Object.isFrozen(next.scores);
var setDrafted = next.tags.has("b") && !base.tags.has("b") && next.tags.size === 2 && // the draft's own union, which enableMapSet assigns where Set has one
(typeof Set.prototype.union !== "function" || produce(/* @__PURE__ */ new Set([1, 2]), (draft) => draft.union(/* @__PURE__ */ new Set([3]))).size === 3);
function box(left, held) {
  const b = element("view");
  prop(b, "style", {
    position: "absolute",
    left,
    top: 10,
    width: 40,
    height: 40,
    backgroundColor: held ? "#16a34a" : "#dc2626"
  });
  return b;
}
mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  insert(page, box(10, mapDrafted));
  insert(page, box(80, setDrafted));
  return page;
});
