// The 10,000-element page of bench/apps/ten_thousand with one reactive
// leaf: cell 5050's style reads a signal. Once the page is up (300 ms after
// the start), a timer turns that leaf black and back every 100 ms, 25
// times: each change is one signal write, logged with its wall-clock time
// (performance.timeOrigin plus performance.now(), in milliseconds) as
// "write <n> <time>", so that the signal-to-frame benchmark can time each
// write to the frame that shows it. (The page benchmark keeps its own
// page without the leaf and the timer, whose code the first frame would
// otherwise fault in.)
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";

const count = 10000;
const colours = ["#ef4444", "#f97316", "#eab308", "#22c55e", "#14b8a6", "#3b82f6", "#8b5cf6", "#ec4899"];
const leaf = 5050;
const writes = 25;
const dark = signal(false);

function Page() {
  const page = element("view");
  prop(page, "style", {
    display: "flex",
    flexDirection: "row",
    flexWrap: "wrap",
    alignContent: "flex-start",
    width: "100%",
    height: "100%",
    backgroundColor: "#ffffff",
  });
  const started = performance.now();
  for (let i = 0; i < count; i++) {
    const cell = element("view");
    if (i === leaf) {
      spread(cell, {
        get style() {
          return { width: 8, height: 8, margin: 1, backgroundColor: dark() ? "#000000" : colours[i % colours.length] };
        },
      });
    } else {
      prop(cell, "style", { width: 8, height: 8, margin: 1, backgroundColor: colours[i % colours.length] });
    }
    insert(page, cell);
  }
  console.log(`build ${(performance.now() - started).toFixed(3)}`);
  return page;
}

mount(Page);

let written = 0;
function write() {
  written += 1;
  console.log(`write ${written} ${(performance.timeOrigin + performance.now()).toFixed(3)}`);
  dark.set(!dark());
  if (written < writes) setTimeout(write, 100);
}
setTimeout(write, 300);
