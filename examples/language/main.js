// The app's language and this platform's shortcut labels. The app brings
// English and French texts, chooses French, and greets Ada in it; below the
// greeting come the labels of the primary modifier ("mod") with K, a chord
// with Shift and the command key, and a named key. Each line is logged and
// shown on its own line, and last where the app runs: the platform and
// whether an embedding app hosts it.
import { host, keymap, mount, platform } from "qel";
import { element, insert, prop } from "qel:rt";
import { addTranslations, setLocale, t } from "qel/i18n";

addTranslations({
  en: { greet: "Hello %{name}" },
  fr: { greet: "Bonjour %{name}" },
});
setLocale("fr");

const lines = [
  t("greet", { name: "Ada" }),
  ...["mod+k", "cmd+shift+p", "mod+enter"].map((keys) => keys + " = " + keymap.label(keys)),
  `${platform.os} ${platform.idiom}, host ${host.available() ? "present" : "absent"}`,
];
for (const line of lines) console.log("language: " + line);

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
