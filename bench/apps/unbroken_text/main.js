// A text element of 1,000,000 letters without a break opportunity (as
// base64 data, a hash or minified code would be) in a scroll view 400 px
// wide: the start breaks it into lines of the letters that fit, and the
// first frame draws the lines in view. Built a second time with a space
// after every 80 letters, for the same letters broken at spaces.
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";

const spaced = false;
// Letters and digits only: a slash or a plus would let a line break.
const kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const chunk = kLetters + kLetters.slice(0, 18);  // 80 letters
const chunks = new Array(1000000 / chunk.length).fill(chunk);
const letters = chunks.join(spaced ? " " : "");

mount(() => {
  const page = element("scroll");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  const text = element("text");
  prop(text, "style", { fontFamily: "DejaVu Sans", fontSize: 14, color: "#111827" });
  insert(text, letters);
  insert(page, text);
  return page;
});
