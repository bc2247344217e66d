// Launches handed over by later starts: a single-instance app hears each
// later start's arguments and folder, and every link of its scheme that
// reaches it is logged.
import { mount, UrlScheme } from "qel";
import { Application } from "qel/desktop";
import { element, insert, prop } from "qel:rt";

Application.on("secondInstance", (launch) =>
  console.log("second instance: " + JSON.stringify(launch.args) + " from " + launch.cwd),
);
UrlScheme.on("open", (link) => console.log("opened " + link.url));

mount(() => {
  const page = element("view");
  prop(page, "class", "flex items-center justify-center w-full h-full bg-sky-100");
  const text = element("text");
  prop(text, "style", { fontFamily: "DejaVu Sans", fontSize: 18, lineHeight: 24, color: "#0c4a6e" });
  insert(text, "Open me again");
  insert(page, text);
  return page;
});
console.log("launches: listening");
