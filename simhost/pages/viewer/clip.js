// The part of a segment the camera sees. The tool draws its line far past
// its points (often through the camera itself); a segment with an end
// behind the camera is not drawn reliably by every renderer, so the page
// hands it only the part inside the view's frustum.
import { Matrix4 } from 'three';

const clipMatrix = new Matrix4();

// The camera's view and projection as one matrix (column-major elements).
export function clipElements(camera) {
  camera.updateMatrixWorld();
  return clipMatrix.multiplyMatrices(camera.projectionMatrix, camera.matrixWorldInverse).elements;
}

// Clip coordinates (x, y, z, w) of scene point p, into out at `at`.
function toClip(m, p, out, at) {
  const [x, y, z] = [p[0], p[1], p[2]];
  for (let r = 0; r < 4; ++r) out[at + r] = m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r];
}

const clipped = new Float64Array(8);

// Clips the segment from scene point a to b against the frustum of the
// clip matrix m (clipElements): [t0, t1], the visible part's ends as
// fractions of the way from a to b, or null when none of it is seen.
// Clip coordinates are linear along the segment, so the planes
// -w <= x, y, z <= w cut it at fractions found one plane at a time.
export function clipSegment(m, a, b) {
  toClip(m, a, clipped, 0);
  toClip(m, b, clipped, 4);
  let t0 = 0;
  let t1 = 1;
  for (let axis = 0; axis < 3; ++axis) {
    for (const sign of [1, -1]) {
      // Inside where w - sign * coordinate >= 0.
      const da = clipped[3] - sign * clipped[axis];
      const db = clipped[7] - sign * clipped[4 + axis];
      if (da < 0 && db < 0) return null;
      if (da >= 0 && db >= 0) continue;
      const t = da / (da - db);
      if (da < 0) t0 = Math.max(t0, t);
      else t1 = Math.min(t1, t);
      if (t0 > t1) return null;
    }
  }
  return [t0, t1];
}
