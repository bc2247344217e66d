// Streams at work: words arrive from a timer-fed ReadableStream, pass
// through a TransformStream that upper-cases them, are encoded to UTF-8 and
// decoded again by the text streams and land in a WritableStream whose sink
// shows them one by one. A square shows the state: amber while the words
// flow, green once the pipe has ended with every word, red if it failed.
import { effect, mount, signal } from "qel";
import { element, insert, prop } from "qel:rt";

const words = ["stré", "ams", " flow"];
const shown = signal("");
const state = signal("flowing");

const source = new ReadableStream(
  {
    pull(controller) {
      return new Promise((resolve) =>
        setTimeout(() => {
          const word = words.shift();
          if (word === undefined) controller.close();
          else controller.enqueue(word);
          resolve();
        }, 150),
      );
    },
  },
  { highWaterMark: 0 },
);

const upper = new TransformStream({
  transform(chunk, controller) {
    controller.enqueue(chunk.toUpperCase());
  },
});

source
  .pipeThrough(upper)
  .pipeThrough(new TextEncoderStream())
  .pipeThrough(new TextDecoderStream())
  .pipeTo(
    new WritableStream({
      write(text) {
        shown.set(shown() + text);
        console.log("streams: wrote " + JSON.stringify(text));
      },
    }),
  )
  .then(() => {
    console.log("streams: piped " + JSON.stringify(shown()));
    state.set(shown() === "STRÉAMS FLOW" ? "done" : "failed");
  })
  .catch((e) => {
    console.log("streams: failed " + e.message);
    state.set("failed");
  });

const colours = { flowing: "#f59e0b", done: "#10b981", failed: "#ef4444" };

function Page() {
  const page = element("view");
  prop(page, "style", {
    display: "flex",
    flexDirection: "row",
    alignItems: "center",
    gap: 12,
    padding: 16,
    width: "100%",
    height: "100%",
    backgroundColor: "#ffffff",
  });
  const square = element("view");
  effect(() => prop(square, "style", { width: 40, height: 40, backgroundColor: colours[state()] }));
  insert(page, square);
  const text = element("text");
  prop(text, "style", { fontFamily: "DejaVu Sans", fontSize: 16, lineHeight: 22, color: "#111827" });
  insert(text, () => shown());
  insert(page, text);
  return page;
}

mount(Page);
