// The application's own end: when its window closes, the app hears that
// its last window closed, then that it quits. It asks to quit only
// explicitly, which its manifest does not grant: the runner warns once and
// the window's close still quits the app.
import { mount } from "qel";
import { Application } from "qel/desktop";
import { element, insert, prop } from "qel:rt";

Application.setQuitMode("explicit");
Application.setQuitMode("explicit");
Application.on("lastWindowClosed", () => console.log("the last window closed"));
Application.on("quit", () => console.log("the app quits"));

mount(() => {
  const page = element("view");
  prop(page, "class", "flex items-center justify-center w-full h-full bg-amber-100");
  const text = element("text");
  prop(text, "style", { fontFamily: "DejaVu Sans", fontSize: 18, lineHeight: 24, color: "#78350f" });
  insert(text, "Close me");
  insert(page, text);
  return page;
});
