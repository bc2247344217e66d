// Blobs and URLs at work: the bytes of a small teal PNG become a Blob in
// two parts, its object URL is the source of an image, a text Blob with
// native line endings is read back as text and as a stream, and the query
// of a URL is shown through its searchParams, and a bundled JSON file
// fetched by its asset: URL gives the title shown beside it.
import { mount, signal } from "qel";
import { element, insert, prop } from "qel:rt";

// A 4 by 4 PNG of one colour, #0d9488.
const png = new Uint8Array([
  0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
  0x04, 0x00, 0x00, 0x00, 0x04, 0x08, 0x02, 0x00, 0x00, 0x00, 0x26, 0x93, 0x09, 0x29, 0x00, 0x00, 0x00, 0x10, 0x49,
  0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xe0, 0x9d, 0xd2, 0x01, 0x47, 0x0c, 0xc4, 0x71, 0x00, 0xdb, 0x33, 0x12, 0x91,
  0x28, 0x05, 0x2b, 0x8b, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82,
]);

const picture = new Blob([png.subarray(0, 20), png.subarray(20)], { type: "Image/PNG" });
const pictureUrl = URL.createObjectURL(picture);
console.log("web: picture " + picture.size + " bytes, " + picture.type);
console.log("web: object URL well formed " + /^blob:qel:\/\/app\/[0-9a-f]{32}$/.test(pictureUrl));

const note = new Blob(["bytes ", "and text\r\n"], { endings: "native" });
const shown = signal("");

async function readBack() {
  console.log("web: text " + JSON.stringify(await note.text()));
  let chunks = 0;
  let bytes = 0;
  for await (const chunk of note.stream()) {
    chunks += 1;
    bytes += chunk.byteLength;
  }
  console.log("web: stream " + chunks + " chunk of " + bytes + " bytes");
  const params = new URL("https://qel.dev/find?q=blob+url&page=2").searchParams;
  const text = [...params].map(([name, value]) => name + " = " + value).join(", ");
  console.log("web: search " + text);
  const data = await (await fetch("asset:/data.json")).json();
  console.log("web: asset " + data.title + ", " + data.items + " items");
  shown.set(text + " · " + data.title);
}
readBack().catch((e) => console.log("web: failed " + e.message));

function Page() {
  const page = element("view");
  prop(page, "style", {
    flexDirection: "row",
    alignItems: "center",
    gap: 12,
    padding: 16,
    width: "100%",
    height: "100%",
    backgroundColor: "#ffffff",
  });
  const image = element("image");
  prop(image, "style", { width: 40, height: 40 });
  prop(image, "src", pictureUrl);
  insert(page, image);
  const text = element("text");
  prop(text, "style", { fontFamily: "DejaVu Sans", fontSize: 16, lineHeight: 22, color: "#111827" });
  insert(text, () => shown());
  insert(page, text);
  return page;
}

mount(Page);
