// The page of frozen_builtins_test's immer run: state drafts of a Map and a
// Set through immer's enableMapSet, which gives its draft classes their own
// Map and Set methods by assignment when it is called. Each box is green
// when its check held, red otherwise; a bundle that threw at load shows no
// page.
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
import { enableMapSet, produce } from "immer";

enableMapSet();

const base = { scores: new Map([["ann", 1]]), tags: new Set(["a"]) };
const next = produce(base, (draft) => {
  draft.scores.set("bob", 2);
  draft.scores.delete("ann");
  draft.tags.add("b");
});
const mapDrafted =
  next.scores.get("bob") === 2 && !next.scores.has("ann") && base.scores.get("ann") === 1 &&
  !base.scores.has("bob") && Object.isFrozen(next.scores);
const setDrafted =
  next.tags.has("b") && !base.tags.has("b") && next.tags.size === 2 &&
  // the draft's own union, which enableMapSet assigns where Set has one
  (typeof Set.prototype.union !== "function" ||
    produce(new Set([1, 2]), (draft) => draft.union(new Set([3]))).size === 3);

function box(left, held) {
  const b = element("view");
  prop(b, "style", {
    position: "absolute", left, top: 10, width: 40, height: 40,
    backgroundColor: held ? "#16a34a" : "#dc2626",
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
