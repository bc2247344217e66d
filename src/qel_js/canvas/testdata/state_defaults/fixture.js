// Runs with a fresh 2D context in `c`; the last expression is the output.
const out = [];
for (const name of ["lineWidth", "lineCap", "lineJoin", "miterLimit", "lineDashOffset", "globalAlpha",
                    "globalCompositeOperation", "shadowColor", "shadowBlur", "font", "fontVariantNumeric",
                    "textAlign", "textBaseline", "fillStyle", "strokeStyle", "shadowOffsetX", "shadowOffsetY"]) {
  out.push(name + " " + c[name]);
}
out.push("dash before " + JSON.stringify(c.getLineDash()));
c.setLineDash([1, 2, 3]);
out.push("dash [1,2,3] " + JSON.stringify(c.getLineDash()));
c.setLineDash([5]);
out.push("dash [5] " + JSON.stringify(c.getLineDash()));
c.save();
c.setLineDash([4, 4]);
c.restore();
out.push("dash after restore " + JSON.stringify(c.getLineDash()));
c.setLineDash([]);
out.push("dash [] " + JSON.stringify(c.getLineDash()));
c.setLineDash([0.5, "2"]);
out.push("dash [0.5,'2'] " + JSON.stringify(c.getLineDash()));
c.lineWidth = 3;
c.save();
c.lineWidth = 7;
c.restore();
out.push("lineWidth after restore " + c.lineWidth);
out.join("\n");
