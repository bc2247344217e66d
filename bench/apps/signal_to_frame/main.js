// The signal-to-frame benchmark's application: every 80 ms a timer writes
// a signal that a bound text and a reactive background read, 55 times, and
// logs the wall-clock time of each write (performance.timeOrigin plus
// performance.now(), in milliseconds) as "write <n> <time>".
import { computed, mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";

const count = signal(0);
const timer = setInterval(() => {
  const n = count() + 1;
  const at = performance.timeOrigin + performance.now();
  count.set(n);
  console.log(`write ${n} ${at.toFixed(3)}`);
  if (n === 55) clearInterval(timer);
}, 80);

mount(() => {
  const page = element("view");
  spread(page, {
    get style() {
      return { width: "100%", height: "100%", alignItems: "center", justifyContent: "center",
               backgroundColor: count() % 2 === 0 ? "#e0f2fe" : "#fef3c7" };
    },
  });
  const label = computed(() => "Write " + count());
  const text = element("text");
  prop(text, "style", { fontFamily: "DejaVu Sans", fontSize: 20, lineHeight: 24, color: "#111827" });
  insert(text, () => label());
  insert(page, text);
  return page;
});
