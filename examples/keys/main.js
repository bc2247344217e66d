// Keys: a button that Space presses once it has the keyboard focus (Tab
// gives it the focus), and a system-wide shortcut, Ctrl+Shift+K, that works
// whichever program has the keyboard. The button turns blue at its first
// press and red should a held key press it again; the swatch beside it
// turns amber once the shortcut is registered and green at its first
// press. Each press is logged.
import { signal, mount } from "qel";
import { element, insert, prop, spread } from "qel:rt";
import { GlobalShortcut } from "qel/desktop";

const presses = signal(0);
const shortcut = signal("waiting");

const buttonColours = ["#e2e8f0", "#2563eb"];
const swatchColours = { waiting: "#e2e8f0", registered: "#f59e0b", refused: "#dc2626", pressed: "#16a34a" };

function Button() {
  const button = element("view");
  spread(button, {
    get style() {
      return {
        position: "absolute",
        left: 20,
        top: 20,
        width: 140,
        height: 80,
        borderRadius: 8,
        backgroundColor: buttonColours[presses()] || "#dc2626",
      };
    },
  });
  prop(button, "onPress", () => {
    presses.set(presses() + 1);
    console.log(`keys: button pressed ${presses()}`);
  });
  const label = element("text");
  prop(label, "style", { fontFamily: "DejaVu Sans", fontSize: 14, lineHeight: 20, color: "#0f172a", margin: 8 });
  insert(label, () => `Pressed ${presses()}`);
  insert(button, label);
  return button;
}

function Swatch() {
  const swatch = element("view");
  spread(swatch, {
    get style() {
      return {
        position: "absolute",
        left: 180,
        top: 20,
        width: 120,
        height: 80,
        borderRadius: 8,
        backgroundColor: swatchColours[shortcut()],
      };
    },
  });
  return swatch;
}

GlobalShortcut.register("ctrl+shift+k", () => {
  shortcut.set("pressed");
  console.log("keys: ctrl+shift+k pressed");
}).then((registered) => {
  if (shortcut() === "waiting") shortcut.set(registered ? "registered" : "refused");
  console.log(`keys: ctrl+shift+k registered ${registered}`);
});

mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  insert(page, Button());
  insert(page, Swatch());
  return page;
});
