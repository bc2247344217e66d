// Records how Node's URL class serialises the media sources that the
// resolver rewrites: absolute URLs on their own, scheme-relative ones
// against the page. Run once with Node 20 (`node media_sources.mjs`); its
// output is media_sources.json.
const page = "https://app.h/dir/page.html";
const sources = [
  "//cdn.h/a.png",
  "//CDN.h:443/a.png",
  "//cdn.h:8443/./x/../a.png",
  "HTTPS://H/a.png",
  "https://h/a/./b/../c.png",
  "https://H:443/x",
  "http://h:80/%7Efoo",
  "https://h/a b.png?q=1 2#f g",
  "https://h/\u00fcber.png",
  "https://\u00c4\u00d6.example/a.png",
  "https://h./a.png",
  "https://h/a.png",
  "wss://h:443/socket",
];
const rows = sources.map((source) => ({ source, page, href: new URL(source, page).href }));
console.log(JSON.stringify(rows, null, 2));
