// The paging benchmark's application: a Pagination of 1,000 pages whose
// `renderItem` renders each control as a box with its page number. Once up,
// it pages from the first page to the last, one page a step: a step writes
// `page`, and the next step starts (on a zero timer) once the control of
// the current page has rendered it. At the end it logs
// "paged <pages> renders <calls of renderItem> updates <runs of the
// renders' page texts> ms <elapsed>".
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
import { Pagination } from "qel/base";

const kPages = 1000;
const page = signal(1);
let renders = 0;
let updates = 0;
let started = 0;

function arrived(shown) {
  if (started === 0 || shown !== page()) return;
  if (shown === kPages) {
    const ms = performance.now() - started;
    console.log(`paged ${kPages - 1} renders ${renders} updates ${updates} ms ${ms.toFixed(3)}`);
    return;
  }
  setTimeout(() => page.set(shown + 1), 0);
}

setTimeout(() => {
  started = performance.now();
  page.set(2);
}, 300);

mount(() => {
  const root = element("view");
  prop(root, "style", { width: "100%", height: "100%", padding: 10, flexDirection: "row" });
  insert(root, Pagination({
    get page() { return page(); },
    totalPages: kPages,
    change: (event) => page.set(event.page),
    renderItem: (item) => {
      ++renders;
      const box = element("view");
      prop(box, "style", { width: 20, height: 20 });
      const label = element("text");
      insert(label, () => {
        ++updates;
        if (item.current) queueMicrotask(() => arrived(item.page));
        return String(item.page);
      });
      insert(box, label);
      return box;
    },
  }));
  return root;
});
