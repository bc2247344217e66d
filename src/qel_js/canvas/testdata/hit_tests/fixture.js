// Runs with a fresh 2D context in `c`; the last expression is the output:
// for each scene and point, isPointInPath by the nonzero and the even-odd
// rule and isPointInStroke. The points stand away from every edge, by more
// than a flattened curve may stray from its curve.
const out = [];
const scenes = [
  ["rect", () => c.rect(10, 10, 30, 20), [[15, 15], [45, 15], [9, 20], [25, 29]]],
  ["nested", () => { c.rect(0, 0, 60, 60); c.rect(20, 20, 20, 20); }, [[30, 30], [10, 10], [70, 10]]],
  ["translated", () => { c.translate(100, 0); c.rect(0, 0, 10, 10); }, [[105, 5], [5, 5]]],
  ["circle", () => c.arc(50, 50, 20, 0, Math.PI * 2), [[50, 50], [65, 50], [50, 68], [66, 66]]],
  ["ellipse", () => c.ellipse(50, 50, 30, 10, Math.PI / 4, 0, Math.PI * 2), [[50, 50], [65, 65], [70, 30]]],
  ["roundRect", () => c.roundRect(10, 10, 80, 40, 15), [[12, 12], [50, 12], [12, 30], [88, 48]]],
  ["butt", () => { c.lineWidth = 6; c.moveTo(10, 50); c.lineTo(90, 50); }, [[50, 52], [50, 54], [92, 50]]],
  ["round", () => { c.lineWidth = 6; c.lineCap = "round"; c.moveTo(10, 50); c.lineTo(90, 50); },
   [[92, 50], [92.5, 52.5], [7, 49]]],
  ["square", () => { c.lineWidth = 6; c.lineCap = "square"; c.moveTo(10, 50); c.lineTo(90, 50); },
   [[92.5, 52.5], [94, 50], [7, 47.5]]],
  ["scaled", () => { c.scale(2, 2); c.lineWidth = 4; c.moveTo(10, 10); c.lineTo(40, 10); }, [[50, 23], [50, 25]]],
  ["cubic", () => { c.moveTo(10, 80); c.bezierCurveTo(30, 10, 70, 10, 90, 80); c.closePath(); },
   [[50, 35], [50, 20], [50, 78]]],
  ["quadratic", () => { c.moveTo(10, 90); c.quadraticCurveTo(50, 10, 90, 90); c.closePath(); },
   [[50, 60], [50, 45]]],
  ["arcTo", () => { c.moveTo(10, 10); c.arcTo(90, 10, 90, 90, 30); c.lineTo(90, 90); c.lineTo(10, 90); c.closePath(); },
   [[85, 15], [70, 30], [50, 50], [88, 80]]],
  ["rotated", () => { c.rotate(Math.PI / 6); c.rect(20, 0, 40, 10); }, [[40, 25], [40, 5], [20, 30]]],
  ["counterclockwise arc", () => { c.moveTo(50, 50); c.arc(50, 50, 30, 0, Math.PI / 2, true); c.closePath(); },
   [[40, 40], [60, 60], [70, 40]]],
];
for (const [name, draw, points] of scenes) {
  c.save();
  c.beginPath();
  draw();
  for (const [x, y] of points) {
    out.push(`${name} ${x},${y}: ${c.isPointInPath(x, y)} ${c.isPointInPath(x, y, "evenodd")} ${c.isPointInStroke(x, y)}`);
  }
  c.restore();
}
// A Path2D is tested under the transform in force at the end.
c.beginPath();
const p = new Path2D();
p.rect(0, 0, 10, 10);
c.translate(50, 0);
out.push(`path2d 55,5: ${c.isPointInPath(p, 55, 5)} 5,5: ${c.isPointInPath(p, 5, 5)}`);
out.join("\n");
