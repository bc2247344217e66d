// A grid of cards laid out by utility classes: three columns, each card a
// badge image from the application's assets, a title and a paragraph that
// wraps; two paragraphs mix right-to-left and left-to-right text. A
// paragraph takes its direction from its first strong letter: the Hebrew
// card's is an English sentence with a Hebrew greeting in it, the Arabic
// card's an Arabic one with English words after its greeting.
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";

const cards = [
  { title: "Layout", body: "Flex and grid boxes, measured text and wrapping at the card's width." },
  { title: "Styles", body: "Utility classes and style objects resolve into one computed style." },
  { title: "עברית", body: "A Hebrew greeting, שלום עולם, inside an English sentence." },
  { title: "Signals", body: "A signal read by a bound child updates only that child." },
  { title: "العربية", body: "مرحبا بالعالم and the words after it keep their order." },
  { title: "Images", body: "Assets load from the app's folder and draw into their box." },
];

function Text(content, classes) {
  const text = element("text");
  prop(text, "class", classes);
  prop(text, "style", { fontFamily: "DejaVu Sans" });
  insert(text, content);
  return text;
}

function Card({ title, body }) {
  const card = element("view");
  prop(card, "class", "flex flex-col gap-2 p-3 rounded-lg bg-white border border-slate-200");
  const head = element("view");
  prop(head, "class", "flex flex-row items-center gap-2");
  const badge = element("image");
  prop(badge, "class", "w-6 h-6");
  prop(badge, "src", "asset:/badge.png");
  insert(head, badge);
  insert(head, Text(title, "text-base font-bold text-slate-900"));
  insert(card, head);
  insert(card, Text(body, "text-sm text-slate-600"));
  return card;
}

function Cards() {
  const page = element("view");
  prop(page, "class", "grid grid-cols-3 gap-4 p-4 w-full h-full bg-slate-100");
  for (const card of cards) insert(page, Card(card));
  return page;
}

mount(Cards);
