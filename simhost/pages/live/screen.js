// Between the view's pixels and the model, as a host's viewport does it:
// which handle or point lies under the pointer, and how far a drag of the
// pointer carries a handle.
import { Matrix4, Vector3 } from 'three';

// A function that gives the pixel (CSS pixels from the view's top left
// corner) where a scene point is drawn, or null behind the camera.
export function projector(viewer) {
  const { camera, renderer } = viewer;
  camera.updateMatrixWorld();
  const m = new Matrix4().multiplyMatrices(camera.projectionMatrix, camera.matrixWorldInverse).elements;
  const width = renderer.domElement.clientWidth;
  const height = renderer.domElement.clientHeight;
  return (x, y, z) => {
    const w = m[3] * x + m[7] * y + m[11] * z + m[15];
    if (!(w > 0)) return null;
    const sx = (m[0] * x + m[4] * y + m[8] * z + m[12]) / w;
    const sy = (m[1] * x + m[5] * y + m[9] * z + m[13]) / w;
    return [((sx + 1) / 2) * width, ((1 - sy) / 2) * height];
  };
}

// The nearest of `count` scene points (`at(i, out)` fills point i, or
// answers false to leave it out) to the pixel (px, py) within `reach`
// pixels: its number (the lowest of those drawn at one place), or -1.
export function nearestOnScreen(viewer, count, at, px, py, reach) {
  const project = projector(viewer);
  const p = new Float64Array(3);
  let best = -1;
  let bestDistance = reach * reach;
  for (let i = 0; i < count; ++i) {
    if (at(i, p) === false) continue;
    const s = project(p[0], p[1], p[2]);
    if (!s) continue;
    const d = (s[0] - px) ** 2 + (s[1] - py) ** 2;
    if (d < bestDistance || (best < 0 && d === bestDistance)) { best = i; bestDistance = d; }
  }
  return best;
}

// The points among `count` (as for nearestOnScreen) drawn inside the box
// of pixels from (x0, y0) to (x1, y1).
export function insideBox(viewer, count, at, [x0, y0], [x1, y1]) {
  const project = projector(viewer);
  const [left, right, top, bottom] = [Math.min(x0, x1), Math.max(x0, x1), Math.min(y0, y1), Math.max(y0, y1)];
  const p = new Float64Array(3);
  const inside = [];
  for (let i = 0; i < count; ++i) {
    if (at(i, p) === false) continue;
    const s = project(p[0], p[1], p[2]);
    if (s && s[0] >= left && s[0] <= right && s[1] >= top && s[1] <= bottom) inside.push(i);
  }
  return inside;
}

// The model travel of a drag: the pointer's displacement from `from` to
// `to` (pixels) unprojected onto the plane facing the viewer through the
// scene point `anchor` (the dragged handle), in model units.
export function dragTravel(viewer, frame, anchor, from, to) {
  const { camera, renderer } = viewer;
  camera.updateMatrixWorld();
  const width = renderer.domElement.clientWidth;
  const height = renderer.domElement.clientHeight;
  const depth = new Vector3(...anchor).project(camera).z;
  const at = ([x, y]) => new Vector3((x / width) * 2 - 1, 1 - (y / height) * 2, depth).unproject(camera);
  const a = at(from);
  const b = at(to);
  return [(b.x - a.x) * frame.unit, (b.y - a.y) * frame.unit, (b.z - a.z) * frame.unit];
}
