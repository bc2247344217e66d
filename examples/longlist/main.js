// A long list: 10,000 rows of 40 points in one scroll view, 400,000 points
// of content. Only the rows near the visible area keep views; the cull pass
// releases the others and makes them again as the list scrolls. Each run of
// ten rows (one window height) has one of four colours, with a darker
// swatch at the start of every row, so a frame shows at a glance which part
// of the list is in view. Timers jump to row 5,010, then to the last rows.
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";

const kRows = 10000;
const kRowHeight = 40;
const kColours = [
  ["#fde68a", "#b45309"],
  ["#a7f3d0", "#047857"],
  ["#bfdbfe", "#1d4ed8"],
  ["#fecaca", "#b91c1c"],
];

let list = null;

function Row(i) {
  const [fill, swatch] = kColours[Math.floor(i / 10) % kColours.length];
  const row = element("view");
  prop(row, "style", { height: kRowHeight, flexDirection: "row", backgroundColor: fill });
  const mark = element("view");
  prop(mark, "style", { width: 40, height: kRowHeight, backgroundColor: swatch });
  insert(row, mark);
  return row;
}

function LongList() {
  list = element("scroll");
  prop(list, "class", "w-full h-full bg-white");
  for (let i = 0; i < kRows; i++) insert(list, Row(i));
  return list;
}

mount(LongList);

// The jumps leave each view on screen long enough to be seen (and for a
// slow build to have drawn the first rows before the first jump).
setTimeout(() => list.scrollTo({ x: 0, y: 5010 * kRowHeight, animated: false }), 2000);
setTimeout(() => list.scrollTo({ x: 0, y: (kRows - 10) * kRowHeight, animated: false }), 3500);
