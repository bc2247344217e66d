// The clipboard round trip: the app writes a text, reads it back and logs
// what it read, then asks whether the clipboard holds an image. The page
// shows the text once it came back.
import { mount, signal, Clipboard } from "qel";
import { element, insert, prop } from "qel:rt";

const shown = signal("…");

(async () => {
  const status = await Clipboard.writeText("Hello from the clipboard");
  console.log("clipboard: write " + status);
  const text = await Clipboard.readText();
  console.log("clipboard: read " + text);
  shown.set(text);
  console.log("clipboard: hasImage " + (await Clipboard.hasImage()));
})().catch((e) => console.log("clipboard: failed " + e.message));

function Page() {
  const page = element("view");
  prop(page, "class", "flex flex-col items-center justify-center w-full h-full bg-sky-100");
  const text = element("text");
  prop(text, "style", { fontFamily: "DejaVu Sans", fontSize: 16, lineHeight: 22, color: "#0c4a6e" });
  insert(text, () => shown());
  insert(page, text);
  return page;
}

mount(Page);
