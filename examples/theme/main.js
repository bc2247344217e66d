// A card drawn with the theme's colours: `bg-primary` behind a label in
// `text-primary-foreground`, with the theme's border colour. It starts in
// the default theme; after a moment the page's `uiTheme` prop gives the
// application a theme document with another primary and border colour (and one entry that is no
// CSS value, which the log warns of), and then a text that is no theme at
// all: the log says so, and a second card added afterwards still shows the
// theme in force.
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";

const blue = {
  cssVars: {
    light: { primary: "#2563eb", "primary-foreground": "#ffffff", border: "#16a34a", unused: true },
  },
};

function Card(title) {
  const card = element("view");
  prop(card, "class", "w-32 h-24 p-3 rounded-lg border-4 border-border bg-primary");
  const label = element("text");
  prop(label, "class", "text-primary-foreground text-sm");
  insert(label, title);
  insert(card, label);
  return card;
}

const page = element("view");
prop(page, "class", "flex flex-row items-start gap-4 p-4 w-full h-full bg-background");

mount(() => {
  insert(page, Card("Primary"));
  return page;
});

setTimeout(() => {
  prop(page, "uiTheme", JSON.stringify(blue));
  setTimeout(() => {
    prop(page, "uiTheme", "{ this is no theme");
    insert(page, Card("Still blue"));
  }, 400);
}, 400);
