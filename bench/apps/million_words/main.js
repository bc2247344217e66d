// A text element of 1,000,000 words (6.4 million characters) in a scroll
// view: the start lays the whole text out once, in lines at the window's
// width, and the first frame draws the lines in view.
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";

const kWords = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta"];
const words = new Array(1000000);
for (let i = 0; i < words.length; i++) words[i] = kWords[i % kWords.length];

mount(() => {
  const page = element("scroll");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  const text = element("text");
  prop(text, "style", { fontFamily: "DejaVu Sans", fontSize: 14, color: "#111827" });
  insert(text, words.join(" "));
  insert(page, text);
  return page;
});
