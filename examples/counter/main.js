// A counter driven by a timer: every half second the count goes up by one,
// five times. The label is a computed text bound as a child, and the badge under
// it takes another utility class on every tick through a reactive `class`.
import { computed, mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";

const count = signal(0);
const timer = setInterval(() => {
  count.set(count() + 1);
  if (count() === 5) clearInterval(timer);
}, 500);

function Counter() {
  const page = element("view");
  prop(page, "class", "flex flex-col items-center justify-center gap-4 w-full h-full bg-slate-100");

  const label = computed(() => "Ticks: " + count());
  const text = element("text");
  prop(text, "style", { fontFamily: "DejaVu Sans", fontSize: 24, lineHeight: 30, color: "#0f172a" });
  insert(text, () => label());
  insert(page, text);

  // Even ticks show an emerald badge, odd ones an amber one.
  const badge = element("view");
  spread(badge, {
    get class() {
      return "w-24 h-6 rounded-md " + (count() % 2 === 0 ? "bg-emerald-500" : "bg-amber-400");
    },
  });
  insert(page, badge);
  return page;
}

mount(Counter);
