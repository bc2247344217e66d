// An app that starts itself again: a second after it starts it asks to
// restart, which ends this instance and starts a new one with the same
// arguments once this one has ended. It shows nothing.
import { Application } from "qel/desktop";

console.log("the app restarts soon");
setTimeout(() => {
  console.log("restarting");
  Application.restart();
}, 1000);
