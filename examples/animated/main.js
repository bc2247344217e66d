// Animations started by the user: pressing "Play" fades the blue box out
// and in again (a sequence of two 200 ms timings) and brings in an amber
// card with the "fadeInUp" motion; the green box follows a pan of the
// pointer through a pan responder, darker while it is held. The sequence
// logs its answer when it ends and turns the strip under the boxes green;
// the pan logs how far it went.
import { mount, signal, AnimatedValue, Animated, PanResponder, createMotion } from "qel";
import { element, insert, prop, spread } from "qel:rt";

const fade = new AnimatedValue(1);
const pan = new AnimatedValue(0);
const card = signal(null);
const answered = signal(false);
const held = signal(false);

function play() {
  Animated.sequence([
    Animated.timing(fade, { toValue: 0, duration: 200 }),
    Animated.timing(fade, { toValue: 1, duration: 200 }),
  ]).start((result) => {
    console.log("sequence " + JSON.stringify(result));
    answered.set(result.finished);
  });
  card.set(createMotion({ enter: "fadeInUp" }));
}

const dragger = PanResponder.create({
  onStartShouldSetPanResponder: () => true,
  onPanResponderGrant: () => held.set(true),
  onPanResponderMove: (event, gesture) => pan.set(gesture.dx),
  onPanResponderRelease: (event, gesture) => {
    console.log("pan dx " + Math.round(gesture.dx));
    held.set(false);
  },
});

function box(style) {
  const view = element("view");
  spread(view, { style: { position: "absolute", top: 10, width: 80, height: 60, ...style } });
  return view;
}

mount(() => {
  const page = element("view");
  spread(page, { style: { width: "100%", height: "100%", backgroundColor: "#ffffff" } });

  const button = element("view");
  spread(button, { style: { position: "absolute", left: 10, top: 10, width: 80, height: 30,
                            borderRadius: 6, backgroundColor: "#0f172a",
                            alignItems: "center", justifyContent: "center" } });
  const label = element("text");
  prop(label, "style", { fontFamily: "DejaVu Sans", fontSize: 14, lineHeight: 18, color: "#ffffff" });
  insert(label, "Play");
  insert(button, label);
  prop(button, "onPress", play);
  insert(page, button);

  insert(page, box({ left: 110, backgroundColor: "#2563eb", opacity: fade }));
  insert(page, () => {
    const motion = card();
    return motion ? box({ left: 210, backgroundColor: "#f59e0b", ...motion.style }) : [];
  });
  const strip = element("view");
  spread(strip, { get style() {
    return { position: "absolute", left: 110, top: 80, width: 180, height: 8,
             backgroundColor: answered() ? "#16a34a" : "#e2e8f0" };
  } });
  insert(page, strip);

  const dragged = element("view");
  spread(dragged, { get style() {
    return { position: "absolute", left: 10, top: 110, width: 60, height: 60,
             backgroundColor: held() ? "#15803d" : "#16a34a", transform: [{ translateX: pan }] };
  } });
  spread(dragged, dragger.panHandlers);
  insert(page, dragged);
  return page;
});
