// A canvas drawn by the script: a gradient backdrop, a rounded panel and a
// line of text that counts a timer's ticks. The draw function reads the
// count, so each tick draws the canvas again; the square in the panel's
// corner turns from green to orange and back with it. A press on the
// canvas asks the last drawing whether the point lies in the panel. An
// offscreen canvas of 100 x 50 is encoded at scale 2, and the size of the
// image it gives is logged.
import { Canvas, OffscreenCanvas, mount, signal } from "qel";
import { element, insert, prop } from "qel:rt";

const ticks = signal(0);
const timer = setInterval(() => {
  ticks.set(ticks() + 1);
  if (ticks() === 3) clearInterval(timer);
}, 500);

let last = null;

const badge = new OffscreenCanvas(100, 50);
const bc = badge.getContext("2d");
bc.fillStyle = "#0ea5e9";
bc.fillRect(0, 0, 100, 50);
badge.convertToBlob({ scale: 2 }).then(
  ({ type, bytes }) => {
    // The PNG header holds the width and height at bytes 16 and 20.
    const header = new DataView(bytes);
    console.log(`offscreen ${type} ${header.getUint32(16)}x${header.getUint32(20)}`);
  },
  (e) => console.log(`offscreen failed: ${e.message}`),
);

function App() {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff", padding: 20 });
  const canvas = Canvas({
    style: { width: 320, height: 160 },
    draw(c, size) {
      last = c;
      const backdrop = c.createLinearGradient(0, 0, size.width, 0);
      backdrop.addColorStop(0, "#1d4ed8");
      backdrop.addColorStop(1, "#9333ea");
      c.fillStyle = backdrop;
      c.fillRect(0, 0, size.width, size.height);

      c.fillStyle = "#f8fafc";
      c.beginPath();
      c.roundRect(20, 30, 280, 100, 18);
      c.fill();

      c.fillStyle = ticks() % 2 === 0 ? "#16a34a" : "#ea580c";
      c.fillRect(260, 40, 24, 24);

      c.fillStyle = "#0f172a";
      c.font = '24px "DejaVu Sans"';
      c.fillText("Ticks: " + ticks(), 40, 92);
    },
    onPress(e) {
      const { x, y } = e.position;
      console.log(`press at ${x},${y}: in the panel ${last ? last.isPointInPath(x, y) : "no drawing"}`);
    },
  });
  insert(page, canvas);
  return page;
}

mount(App);
