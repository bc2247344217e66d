// Image sizes without showing the images: a bundled PNG's pixels, its 2x
// variant in the display's units, and a web source the grants refuse.
// Each answer adds a band whose size is the answer's: green for the PNG,
// blue for the variant, red for the refusal.
import { mount, signal, Image } from "qel";
import { element, insert, spread } from "qel:rt";

const plain = signal(null);
const variant = signal(null);
const refused = signal(null);

// A picture the bundle ships at 2x only: on a display of scale 1 the 2x
// file is loaded and its size halved.
const badge = { url: "asset:/badge.png", scales: [2] };

Image.getSize("asset:/badge.png")
  .then((size) => {
    console.log(`badge.png: ${size.width} x ${size.height}`);
    plain.set(size);
    return Image.getSize(badge);
  })
  .then((size) => {
    console.log(`badge@2x.png in display units: ${size.width} x ${size.height}`);
    variant.set(size);
    return Image.prefetch("https://images.example.net/banner.png");
  })
  .catch((e) => {
    console.log(`refused (${e.code}, ${e.permission}): ${e.message}`);
    refused.set(e);
  });

function band(top, colour, size) {
  const view = element("view");
  spread(view, {
    get style() {
      const s = size();
      return s === null
        ? { position: "absolute", width: 0, height: 0 }
        : { position: "absolute", left: 0, top, width: s.width, height: s.height, backgroundColor: colour };
    },
  });
  return view;
}

mount(() => {
  const page = element("view");
  spread(page, { style: { width: "100%", height: "100%", backgroundColor: "#ffffff" } });
  insert(page, band(0, "#16a34a", plain));
  insert(page, band(50, "#2563eb", variant));
  insert(page, band(100, "#dc2626", () => (refused() === null ? null : { width: 30, height: 30 })));
  return page;
});
