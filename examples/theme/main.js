// An app that describes itself and its look at start. `setup` gives the
// UI theme (a blue primary and a green border over the default theme), a
// status-bar style and the app's info; `i18n` brings the app's texts, the
// locale data of French and a time-zone record. The page shows a card in
// the theme's colours, `token("primary")`, `appInfo().name`, a greeting in
// French, a number written the French way and a time in the bundle's zone.
// After a moment `setTheme` swaps in an orange theme (over the default
// theme, so the border is the default's again), which the card and `token`
// follow, and then `setTheme(null)` goes back to the set-up theme.
import { appInfo, effect, mount, setTheme, token } from "qel";
import { element, i18n, insert, prop, setup } from "qel:rt";
import { t } from "qel/i18n";

console.log("theme: before setup " + token("primary"));

const blue = {
  cssVars: { light: { primary: "#2563eb", "primary-foreground": "#ffffff", border: "#16a34a" } },
};
const orange = { cssVars: { light: { primary: "#ea580c" } } };

setup(undefined, JSON.stringify(blue), "light", JSON.stringify({ hidden: false, foreground: "dark" }),
      JSON.stringify({ id: "dev.qel.theme", name: "Theme demo", version: "1.0.0", build: 3 }));

// French locale data: the same sections as the built-in English data, the
// relative-time and list patterns built from a few words.
const units = ["second", "minute", "hour", "day", "week", "month", "quarter", "year"];
const styles = (make) => Object.fromEntries(["long", "short", "narrow"].map((style) => [style, make(style)]));
const list = (and) => ({ start: "{0}, {1}", middle: "{0}, {1}", end: `{0} ${and} {1}`, pair: `{0} ${and} {1}` });
const french = {
  numbers: { decimal: ",", group: " ", minGrouping: 1, indian: false, minus: "-", percent: " %",
             currencyBefore: false, currencySpace: " ", compactShort: [[3, " k"], [6, " M"]],
             compactLong: [[3, " mille"], [6, " millions"]] },
  currencies: { EUR: "€" },
  currencyRegions: {},
  dates: { hour12: false, padHour24: true, am: "AM", pm: "PM", periodFirst: false, periodSpace: " ",
           hourSuffix: "", numeric: [["day", "/"], ["month", "/"], ["year", ""]], shortYear2digit: false,
           text: [["day", " "], ["month", " "], ["year", ""]], textLong: null, weekdayFirst: true,
           weekdaySep: " ", dateTimeSep: " ",
           names: { months: ["janvier", "février", "mars", "avril", "mai", "juin", "juillet", "août", "septembre",
                             "octobre", "novembre", "décembre"],
                    monthsShort: ["janv.", "févr.", "mars", "avr.", "mai", "juin", "juil.", "août", "sept.", "oct.",
                                  "nov.", "déc."],
                    weekdays: ["dimanche", "lundi", "mardi", "mercredi", "jeudi", "vendredi", "samedi"],
                    weekdaysShort: ["dim.", "lun.", "mar.", "mer.", "jeu.", "ven.", "sam."] },
           cjk: false },
  lists: { conjunction: styles(() => list("et")), disjunction: styles(() => list("ou")),
           unit: styles(() => list("et")) },
  relative: styles(() => Object.fromEntries(units.map((unit) => [unit, {
    past: { other: `il y a {0} ${unit}` }, future: { other: `dans {0} ${unit}` } }]))),
  regions: {},
};
i18n(JSON.stringify({
  translations: { en: { greet: "Hello %{name}" }, fr: { greet: "Bonjour %{name}" } },
  languages: { fr: french },
  zones: [{ name: "Demo/Plus3", types: [[10800, "+03"]], transitions: [], rule: "<+03>-3" }],
}));

const when = Date.UTC(2024, 0, 2, 15, 4);
const lines = [
  "app " + appInfo().name,
  t("greet", { locale: "fr", name: "Ada" }),
  new Intl.NumberFormat("fr").format(1234.5),
  new Intl.DateTimeFormat("fr", { timeZone: "Demo/Plus3", hour: "numeric", minute: "numeric" }).format(when),
];
for (const line of lines) console.log("theme: " + line);

// The primary colour's text as the theme gives it, logged on each change.
effect(() => console.log("theme: primary " + token("primary")));

mount(() => {
  const page = element("view");
  prop(page, "class", "flex flex-row items-start gap-4 p-4 w-full h-full bg-background");
  const card = element("view");
  prop(card, "class", "w-32 h-24 p-3 rounded-lg border-4 border-border bg-primary");
  const label = element("text");
  prop(label, "class", "text-primary-foreground text-sm");
  insert(label, () => token("primary"));
  insert(card, label);
  insert(page, card);
  const texts = element("view");
  prop(texts, "class", "gap-1");
  for (const line of lines) {
    const text = element("text");
    prop(text, "class", "text-sm text-foreground");
    insert(text, line);
    insert(texts, text);
  }
  insert(page, texts);
  return page;
});

setTimeout(() => {
  setTheme(orange);
  setTimeout(() => setTheme(null), 400);
}, 400);
