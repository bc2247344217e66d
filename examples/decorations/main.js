// Box decorations: a card with a soft shadow over a gradient, a well with
// an inset shadow, a conic disc, a filtered tile and a blended tile, and a
// line of text with a text shadow and a highlighted span.
// decorations.html beside this file is the same page for a browser.
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";

const font = "DejaVu Sans";

function box(style, ...children) {
  const v = element("view");
  prop(v, "style", { position: "absolute", ...style });
  for (const child of children) insert(v, child);
  return v;
}

function Decorations() {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#f4f5f7" });

  // A card with a shadow below it and a gradient from blue to teal.
  insert(page, box({
    left: 40, top: 40, width: 160, height: 100, borderRadius: 12,
    backgroundColor: "#ffffff",
    backgroundImage: "linear-gradient(90deg, #3b82f6, #14b8a6)",
    boxShadow: "0px 8px 16px rgba(0, 0, 0, 0.35)",
  }));
  // A well: white with an inset shadow along its top and left.
  insert(page, box({
    left: 240, top: 40, width: 160, height: 100, borderRadius: 8,
    backgroundColor: "#ffffff",
    boxShadow: "inset 6px 6px 10px rgba(30, 41, 59, 0.5)",
  }));
  // A conic disc starting at the top: red, yellow, green, blue.
  insert(page, box({
    left: 440, top: 40, width: 100, height: 100, borderRadius: 50,
    backgroundImage: "conic-gradient(#ef4444, #eab308, #22c55e, #3b82f6, #ef4444)",
  }));
  // A red tile with a blue square inside, turned grey by its filter.
  insert(page, box({
    left: 40, top: 180, width: 120, height: 80, backgroundColor: "#dc2626", filter: "grayscale(1)",
  }, box({ left: 30, top: 20, width: 40, height: 40, backgroundColor: "#2563eb" })));
  // A yellow band under an orange tile that multiplies with it.
  insert(page, box({ left: 200, top: 200, width: 200, height: 40, backgroundColor: "#facc15" }));
  insert(page, box({
    left: 260, top: 180, width: 80, height: 80, backgroundColor: "#60a5fa", mixBlendMode: "multiply",
  }));

  // Text with a shadow, and one word on a highlighter background.
  const line = element("text");
  prop(line, "style", {
    position: "absolute", left: 40, top: 300, fontFamily: font, fontSize: 24, lineHeight: 32,
    color: "#1f2933", textShadow: "2px 2px 0px #94a3b8",
  });
  insert(line, "Shadows and ");
  const word = element("text");
  prop(word, "style", { backgroundColor: "#fde047" });
  insert(word, "spans");
  insert(line, word);
  insert(page, line);
  return page;
}

mount(Decorations);
