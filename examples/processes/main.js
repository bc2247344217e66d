// A small tool runner: it runs /bin/echo and prints what it wrote, shows
// the lines of a /bin/sh -c child on its page, ends a sleeper with a short
// time-out, and shows that a program outside its grant is refused.
import { mount, signal } from "qel";
import { element, insert, prop } from "qel:rt";
import { run, platform } from "process";

const shown = signal("…");

(async () => {
  const echoed = await run("/bin/echo", ["hello", "from", "echo"]);
  console.log("processes: echo code " + echoed.code + " stdout " + JSON.stringify(echoed.stdout));
  const listed = await run("/bin/sh", ["-c", "echo one; echo two >&2; echo three; exit 4"]);
  console.log("processes: sh code " + listed.code + " stderr " + JSON.stringify(listed.stderr));
  try {
    await run("sleep", ["60"], { timeoutMs: 100 });
  } catch (e) {
    console.log("processes: sleeper " + e.code + " " + e.message);
  }
  try {
    await run("/bin/cat", ["/etc/hostname"]);
  } catch (e) {
    console.log("processes: refused " + e.code + " " + e.message);
  }
  console.log("processes: platform " + platform);
  shown.set(listed.stdout.trim().split("\n").join(" · "));
  // Logged once the page has had time to show the new text.
  setTimeout(() => console.log("processes: shown"), 300);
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
