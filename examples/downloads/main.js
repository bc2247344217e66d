// A web view whose script decides the downloads its page offers: files
// go to the "saved" folder of the data directory, executables are
// cancelled. Each decision's answer is logged and draws a band: green for
// an accepted download that started, amber for a cancel, red for a
// decision the coordinator refused. On a platform whose web view offers
// nothing yet, the script also asks about a download nobody offered, and
// about one with a bad id, to show how those answers come back.
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";

const answers = signal([]);
const told = (colour, line) => {
  console.log(`downloads: ${line}`);
  answers.set([...answers(), colour]);
};

function decide(view, id, decision, what) {
  return view.decideDownload(id, decision).then(
    () => told(decision ? "#16a34a" : "#f59e0b", `${what}: ${decision ? "started" : "cancelled"}`),
    (e) => told("#dc2626", `${what}: ${e.name} ${e.code ?? "-"} ${e.message}`),
  );
}

mount(() => {
  const page = element("view");
  spread(page, { style: { width: "100%", height: "100%", backgroundColor: "#ffffff" } });
  const view = element("webview");
  prop(view, "style", { position: "absolute", left: 0, top: 60, width: 240, height: 60 });
  prop(view, "onDownloadPending", (offer) => {
    const cancel = offer.filename.endsWith(".exe");
    decide(view, offer.id, cancel ? undefined : { path: "${dataDir}/saved/" + offer.filename }, offer.filename);
  });
  prop(view, "onDownload", (e) => console.log(`downloads: ${e.state} ${e.filename} ${e.path}`));
  insert(page, view);
  // One band per answer, left to right, in the order the answers came.
  insert(page, () =>
    answers().map((colour, i) => {
      const band = element("view");
      spread(band, {
        style: { position: "absolute", left: 10 + i * 40, top: 10, width: 30, height: 30, backgroundColor: colour },
      });
      return band;
    }),
  );
  decide(view, "never-offered", { path: "${dataDir}/saved/x.zip" }, "never-offered")
    .then(() => decide(view, 7, undefined, "a bad id"));
  return page;
});
