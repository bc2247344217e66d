// Navigation and display components of qel/base, each controlled by the
// script.
//
// Row 1: a Pagination of 10 pages. A press proposes a page through
//   "change" and the script writes it back into `page`. Each control is a
//   24 by 24 grey box, 4 apart: the previous control, the window of pages
//   and ellipses ("1 2 3 … 10" on page 1), then the next control.
// Row 2: a Link to https://example.com over a blue square, which the
//   system opens (https is granted), and one with openWith "app" over a
//   purple square, which only the script hears about. A pressed link's
//   square turns black.
// Row 3: an AvatarGroup of five Avatars 40 by 40 under a limit of 3: two
//   whose pictures the script gives after 300 ms (green and blue; a red
//   fallback until they load) and one that shows the initials of its name
//   on grey; the other two (initials too) stay hidden, and the overflow
//   item "+2" (dark) follows the three shown.
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
import { Avatar, AvatarGroup, Link, Pagination } from "qel/base";

const page = signal(1);
const pictures = signal(false);
setTimeout(() => pictures.set(true), 300);

function row(top) {
  const view = element("view");
  prop(view, "style", { position: "absolute", top, left: 10, flexDirection: "row", gap: 10 });
  return view;
}

function square(color) {
  const view = element("view");
  spread(view, { get style() { return { width: 40, height: 40, backgroundColor: color() }; } });
  return view;
}

function Pages() {
  const pages = row(10);
  insert(pages, Pagination({
    get page() { return page(); },
    totalPages: 10,
    accessibilityLabel: "Pages",
    itemStyle: { width: 24, height: 24, marginRight: 4, backgroundColor: "#e5e7eb", alignItems: "center", justifyContent: "center" },
    change: (event) => {
      console.log("change " + event.page);
      page.set(event.page);
    },
  }));
  return pages;
}

function Links() {
  const links = row(50);
  for (const [name, openWith, color] of [["system", "system", "#0000ff"], ["app", "app", "#800080"]]) {
    const visited = signal(false);
    insert(links, Link({
      href: "https://example.com" + (openWith === "app" ? "/app" : ""),
      openWith,
      title: "Example",
      accessibilityLabel: "Example (" + name + ")",
      children: square(() => (visited() ? "#000000" : color)),
      open: (event) => console.log("open " + event.href),
      press: () => {
        console.log("press " + name);
        visited.set(true);
      },
    }));
  }
  return links;
}

function Avatars() {
  const avatars = row(110);
  const people = [
    ["Mira Stone", "asset:/mira.png"],
    ["Lena Ruth", "asset:/lena.png"],
    ["tom", null],
    ["Émile Zola", null],
    ["3rd Floor", null],
  ];
  const children = people.map(([name, picture]) => {
    const holder = element("view");
    prop(holder, "style", { width: 40, height: 40 });
    insert(holder, Avatar({
      get src() { return picture && pictures() ? picture : undefined; },
      name,
      fallbackStyle: { width: 40, height: 40, backgroundColor: picture ? "#ff0000" : "#9ca3af", color: "#ffffff" },
      imageStyle: { width: 40, height: 40 },
      statusChange: (event) => console.log(name + " " + event.status),
    }));
    return holder;
  });
  const more = element("text");
  prop(more, "style", { color: "#ffffff" });
  insert(more, "+" + (people.length - 3));
  const group = AvatarGroup({
    limit: 3,
    accessibilityLabel: "People",
    overflowAccessibilityLabel: (people.length - 3) + " more",
    overflowStyle: { width: 40, height: 40, backgroundColor: "#111827", alignItems: "center", justifyContent: "center" },
    overflow: more,
    children,
  });
  prop(group, "style", { flexDirection: "row", gap: 10 });
  insert(avatars, group);
  return avatars;
}

mount(() => {
  const view = element("view");
  prop(view, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  insert(view, Pages());
  insert(view, Links());
  insert(view, Avatars());
  return view;
});
