// Sound: a short click loaded once and played at half volume, and a tune
// played through a player that reports when it has loaded and when it ends.
// The page shows what was heard last.
import { mount, signal, Sound, AudioPlayer } from "qel";
import { element, insert, prop } from "qel:rt";

const shown = signal("…");
// Both are held for the app's life: a sound whose last object is collected
// is unloaded, and a collected player closes.
let click = null;
const tune = new AudioPlayer("tune.ogg");
tune.on("load", (e) => console.log("sound: tune load " + e.duration.toFixed(1) + " s"));
tune.on("end", () => {
  console.log("sound: tune end");
  shown.set("tune ended");
});

(async () => {
  click = await Sound.load("click.wav");
  console.log("sound: click " + click.duration + " s");
  click.play({ volume: 0.5 });
  shown.set("click");

  // The tune follows once the click is over.
  await new Promise((resolve) => setTimeout(resolve, 200));
  await tune.play();
  console.log("sound: tune " + tune.state);
})().catch((e) => console.log("sound: failed " + e.message));

function Page() {
  const page = element("view");
  prop(page, "class", "flex flex-col items-center justify-center w-full h-full bg-amber-50");
  const text = element("text");
  prop(text, "style", { fontFamily: "DejaVu Sans", fontSize: 16, lineHeight: 22, color: "#78350f" });
  insert(text, () => shown());
  insert(page, text);
  return page;
}

mount(Page);
