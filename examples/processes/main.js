// A small tool runner: it runs /bin/echo and a program it ships among its
// assets and prints what they wrote, shows the lines of a /bin/sh -c child
// on its page as they come, ends a sleeper it started, shows that a program
// outside its grant is refused, and, its work done, ends the application
// itself.
import { mount, signal } from "qel";
import { Application } from "qel/desktop";
import { element, insert, prop } from "qel:rt";
import { exit, platform, run, spawn } from "process";

const shown = signal("…");
// `exit` ends the application the way its last window's close does: the
// quit listeners run first.
Application.on("quit", () => console.log("processes: quitting"));

function counted(child) {
  const lines = [];
  return new Promise((done) => {
    child.on("stdout", (line) => {
      lines.push(line);
      shown.set(lines.join(" · "));
    });
    child.on("exit", (end) => done({ lines, end }));
  });
}

(async () => {
  const echoed = await run("/bin/echo", ["hello", "from", "echo"]);
  console.log("processes: echo code " + echoed.code + " stdout " + JSON.stringify(echoed.stdout));
  const shipped = await run("asset:/@app/greet");
  console.log("processes: shipped " + JSON.stringify(shipped.stdout));
  const shell = spawn("/bin/sh", ["-c", "echo one; echo two >&2; echo three; exit 4"], { lines: true });
  const { lines, end } = await counted(shell);
  console.log("processes: sh lines " + lines.join(",") + " exit " + JSON.stringify(end));
  const sleeper = spawn("sleep", ["60"]);
  const slept = new Promise((done) => sleeper.on("exit", done));
  sleeper.kill();
  console.log("processes: sleeper " + JSON.stringify(await slept));
  try {
    await run("/bin/cat", ["/etc/hostname"]);
  } catch (e) {
    console.log("processes: refused " + e.code + " " + e.message);
  }
  console.log("processes: platform " + platform);
  // Ends once the page has had time to show the lines.
  setTimeout(() => {
    console.log("processes: done");
    exit(0);
  }, 300);
})().catch((e) => console.log("processes: failed " + e.message));

function Page() {
  const page = element("view");
  prop(page, "class", "flex flex-col items-center justify-center w-full h-full bg-sky-50");
  const text = element("text");
  prop(text, "style", { fontFamily: "DejaVu Sans", fontSize: 16, lineHeight: 22, color: "#0c4a6e" });
  insert(text, () => shown());
  insert(page, text);
  return page;
}

mount(Page);
