// Images in a refreshing scroll view. The first picture shows a grey
// placeholder while it loads and fades in over it; the second shows amber
// and, 2.5 s in, takes a blue source that cross-fades in over the amber
// picture for 1.5 s; the third is an animated GIF turning red, green and
// blue. Pulling the list down past its top (or the timer 5 s in) refreshes
// it: the spinner turns above the content for two seconds.
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";

const swapped = signal("asset:/amber.png");
const refreshing = signal(false);
setTimeout(() => swapped.set("asset:/blue.png"), 2500);

function refresh() {
  if (refreshing()) return;
  refreshing.set(true);
  setTimeout(() => refreshing.set(false), 2000);
}
setTimeout(refresh, 5000);

function picture(props) {
  const image = element("image");
  prop(image, "style", { width: 80, height: 80 });
  spread(image, props);
  return image;
}

function App() {
  const list = element("scroll");
  prop(list, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  prop(list, "onRefresh", refresh);
  spread(list, { get refreshing() { return refreshing(); } });
  const content = element("view");
  prop(content, "style", { padding: 16, gap: 16 });
  const row = element("view");
  prop(row, "style", { flexDirection: "row", gap: 16 });
  insert(row, picture({ src: "asset:/photo.png", placeholder: "asset:/placeholder.png", fadeDuration: 600 }));
  insert(row, picture({ get src() { return swapped(); }, fadeDuration: 1500 }));
  insert(row, picture({ src: "asset:/turning.gif" }));
  insert(content, row);
  // Rows below the pictures, so the list is taller than the window.
  for (let i = 0; i < 8; i++) {
    const bar = element("view");
    prop(bar, "style", { height: 48, backgroundColor: i % 2 === 0 ? "#e2e8f0" : "#cbd5e1" });
    insert(content, bar);
  }
  insert(list, content);
  return list;
}

mount(App);
