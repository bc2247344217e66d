// The WebSocket rules that hold before any connection is made: each line is
// one call and what it gave (the value, or the thrown error's name). The
// sockets point at a closed loopback port.
const url = "ws://127.0.0.1:9/";
const lines = [];
const attempt = (label, f) => {
  let result;
  try {
    result = "returned " + String(f());
  } catch (e) {
    result = "throws " + e.name;
  }
  lines.push(label + ": " + result);
};
for (const code of ["undefined", "1000", "3000", "4999", "1001", "2999", "5000", "3000.5", "NaN", "null", "'3000'"]) {
  attempt("close(" + code + ")", () => new WebSocket(url).close(eval(code)));
}
for (const [label, reason] of [["123 ASCII", "r".repeat(123)], ["124 ASCII", "r".repeat(124)],
                               ["61 two-byte and 1 ASCII", "\u00e9".repeat(61) + "a"],
                               ["62 two-byte", "\u00e9".repeat(62)]]) {
  attempt("close reason of " + label, () => new WebSocket(url).close(3000, reason));
}
{
  const ws = new WebSocket(url);
  const seen = [ws.binaryType];
  for (const value of ["ArrayBuffer", "arraybuffer", "BLOB", "blob", 5, "arraybuffer"]) {
    ws.binaryType = value;
    seen.push(ws.binaryType);
  }
  lines.push("binaryType after default, ArrayBuffer, arraybuffer, BLOB, blob, 5, arraybuffer: " + seen.join(" "));
}
attempt("url of WS://127.0.0.1:9", () => new WebSocket("WS://127.0.0.1:9").url);
attempt("relative url", () => new WebSocket("/chat"));
for (const protocols of ["['a', 'a']", "['']", "'a b'", "['chat', 'CHAT']", "null", "[]"]) {
  attempt("protocols " + protocols, () => new WebSocket(url, eval(protocols)).readyState);
}
{
  const ws = new WebSocket(url);
  attempt("send while connecting", () => ws.send("x"));
  attempt("first state, extensions and protocol", () => [ws.readyState, JSON.stringify(ws.extensions),
                                                        JSON.stringify(ws.protocol)].join(" "));
  ws.close();
  attempt("state after close while connecting", () => ws.readyState);
  attempt("send after close", () => ws.send("x"));
}
lines.join("\n");
