// Utility classes whose values depend on where a box sits: a start margin
// in a right-to-left row, a start border left to right, a top padding taken
// from the window's safe-area inset, and a size container whose child turns
// green once the container has laid out wider than the `@sm` size (384).
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";

function box(classes) {
  const view = element("view");
  prop(view, "class", classes);
  return view;
}

function Styles() {
  const page = box("flex flex-col gap-2 w-full h-full bg-slate-100");

  // Right to left, the start margin is on the right: the red box ends 16
  // points before the row's right edge.
  const rtl = box("flex flex-row h-10");
  prop(rtl, "style", { direction: "rtl" });
  insert(rtl, box("ms-4 w-10 h-10 bg-red-500"));
  insert(page, rtl);

  // Left to right, the start border is the left one.
  insert(page, box("border-s-8 border-blue-500 w-20 h-10 bg-white"));

  // The top padding is the window's top safe-area inset (0 on a desktop
  // window): the violet bar starts at the amber box's top.
  const inset = box("pt-[env(safe-area-inset-top)] w-20 bg-amber-400");
  insert(inset, box("w-20 h-6 bg-violet-500"));
  insert(page, inset);

  // A 640-point container: its child is amber until the container lays
  // out, then emerald.
  const container = box("@container w-[640px] h-10 bg-slate-300");
  insert(container, box("w-full h-10 bg-amber-400 @sm:bg-emerald-500"));
  insert(page, container);
  return page;
}

mount(Styles);
