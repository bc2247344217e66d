// Counts its runs in the app's storage, which outlives the run in the data
// directory's storage.json; the page shows the count once it is kept.
import { mount, signal, Storage } from "qel";
import { element, insert, prop } from "qel:rt";

const runs = signal(0);

(async () => {
  const before = Number((await Storage.getItem("runs")) ?? "0");
  await Storage.setItem("runs", String(before + 1));
  runs.set(before + 1);
  console.log("storage: run " + (before + 1));
})().catch((error) => console.log("storage: failed " + error.message));

mount(() => {
  const page = element("view");
  prop(page, "class", "w-full h-full items-center justify-center bg-slate-100");
  const label = element("text");
  prop(label, "class", "text-2xl text-slate-900");
  insert(label, () => (runs() === 0 ? "…" : "Run " + runs()));
  insert(page, label);
  return page;
});
