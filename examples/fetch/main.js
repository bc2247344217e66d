// Requests, responses and their bodies without the network: a form with a
// text field and a file goes into a POST request as multipart/form-data
// and is read back; a JSON response is cloned and both copies are read; a
// response over a ReadableStream is read to its end as it arrives; a second
// read of a used body is refused. Each step logs what it saw. A square
// shows the state: amber while the steps run, green once every step gave
// what it should, red if one did not.
import { effect, mount, signal } from "qel";
import { element, insert, prop } from "qel:rt";

const state = signal("running");
const shown = signal("");

function expect(step, got, wanted) {
  console.log("fetch: " + step + " " + got);
  if (got !== wanted) throw new Error(step + " gave " + got + ", not " + wanted);
}

async function steps() {
  const form = new FormData();
  form.append("greeting", "hello");
  form.append("upload", new File(["file bytes"], "note.txt", { type: "text/plain" }));
  const request = new Request("https://example.com/upload", { method: "post", body: form });
  expect("method", request.method, "POST");
  expect("multipart", request.headers.get("content-type").startsWith("multipart/form-data; boundary="), true);
  const back = await request.formData();
  const file = back.get("upload");
  expect("form", back.get("greeting") + " " + file.name + " " + (await file.text()), "hello note.txt file bytes");
  expect("used", request.bodyUsed, true);

  const response = Response.json({ ok: true, items: [1, 2] }, { status: 201 });
  const copy = response.clone();
  expect("json", (await response.json()).ok, true);
  expect("clone", (await copy.text()).length, 25);
  let refused = "";
  await response.text().catch((e) => (refused = e.message));
  expect("again", refused, "Body has already been consumed");

  const words = ["str", "eam", "ed"];
  const source = new ReadableStream({
    pull(controller) {
      return new Promise((resolve) =>
        setTimeout(() => {
          const word = words.shift();
          if (word === undefined) controller.close();
          else controller.enqueue(new TextEncoder().encode(word));
          resolve();
        }, 50),
      );
    },
  }, { highWaterMark: 0 });
  const streamed = await new Response(source).text();
  expect("stream", streamed, "streamed");
  shown.set(streamed);
}

steps()
  .then(() => {
    console.log("fetch: done");
    state.set("done");
  })
  .catch((e) => {
    console.log("fetch: failed " + e.message);
    state.set("failed");
  });

const colours = { running: "#f59e0b", done: "#10b981", failed: "#ef4444" };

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
