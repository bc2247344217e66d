// A WebSocket to an echo server on this machine: the address comes from
// QEL_WEBSOCKET_URL (by default ws://127.0.0.1:8765/echo). Once open it
// sends a text and a binary message, logs each echo as it comes back and
// waits for the server to close. A square shows the state: amber while
// connecting and talking, green once the server closed cleanly, red when
// the connection failed.
import { effect, mount, signal } from "qel";
import { element, insert, prop } from "qel:rt";
import process from "process";

const url = process.env.QEL_WEBSOCKET_URL ?? "ws://127.0.0.1:8765/echo";
const state = signal("running");
const shown = signal("");

const ws = new WebSocket(url, ["echo"]);
ws.binaryType = "arraybuffer";
ws.onopen = () => {
  console.log("websocket: open, protocol " + JSON.stringify(ws.protocol));
  ws.send("hello websocket");
  ws.send(new Uint8Array([1, 2, 250]));
};
ws.onmessage = (event) => {
  if (typeof event.data === "string") {
    console.log("websocket: text " + JSON.stringify(event.data));
    shown.set(event.data);
  } else {
    console.log("websocket: binary [" + new Uint8Array(event.data).join(",") + "]");
  }
};
ws.onerror = (event) => console.log("websocket: error " + event.message);
ws.onclose = (event) => {
  console.log("websocket: closed " + event.code + " " + JSON.stringify(event.reason) + " wasClean " + event.wasClean);
  state.set(event.wasClean ? "done" : "failed");
};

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
