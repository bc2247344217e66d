// Formats a price, a date in UTC, a relative time and a list with the
// runner's locale data, logs each text and shows them one per line.
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";

const when = Date.UTC(2024, 0, 2, 15, 4, 5);
const lines = [
  new Intl.NumberFormat("en-US", { style: "currency", currency: "USD" }).format(1234.5),
  new Intl.DateTimeFormat("en-US", { dateStyle: "full", timeStyle: "short", timeZone: "UTC" }).format(when),
  new Intl.RelativeTimeFormat("en", { numeric: "auto" }).format(-1, "day"),
  new Intl.ListFormat("en", { type: "conjunction" }).format(["a", "b", "c"]),
];
for (const line of lines) console.log("intl: " + line);

mount(() => {
  const page = element("view");
  prop(page, "class", "w-full h-full p-4 gap-2 bg-slate-100");
  for (const line of lines) {
    const label = element("text");
    prop(label, "class", "text-lg text-slate-900");
    insert(label, line);
    insert(page, label);
  }
  return page;
});
