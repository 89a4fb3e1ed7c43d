// The scene's frame: model coordinates are doubles and may lie anywhere a
// double reaches (a mesh far from the origin, or one whose points reach
// 1e308), while the 3D library draws from single-precision buffers. The
// scene therefore holds every position relative to the middle of the
// mesh's box and in units of a power of two near its size: precise near
// the mesh wherever it lies, and finite for any finite model position.

// A box that grows to hold points; values that are not finite are left out.
export function makeBox() {
  const low = [Infinity, Infinity, Infinity];
  const high = [-Infinity, -Infinity, -Infinity];
  return {
    low, high,
    widen(x, y, z) {
      if (!Number.isFinite(x) || !Number.isFinite(y) || !Number.isFinite(z)) return;
      low[0] = Math.min(low[0], x); low[1] = Math.min(low[1], y); low[2] = Math.min(low[2], z);
      high[0] = Math.max(high[0], x); high[1] = Math.max(high[1], y); high[2] = Math.max(high[2], z);
    },
    get empty() { return !(low[0] <= high[0]); },
  };
}

// The frame of a box: `origin` (model) is the scene's (0, 0, 0), one scene
// unit is `unit` model units, and `size` is the box's diagonal in scene units.
export function frameOf(box) {
  const low = box.empty ? [0, 0, 0] : box.low;
  const high = box.empty ? [0, 0, 0] : box.high;
  // Halves first: the difference of two finite doubles may not be finite.
  const origin = [0, 1, 2].map((a) => low[a] / 2 + high[a] / 2);
  const half = [0, 1, 2].map((a) => high[a] / 2 - low[a] / 2);
  const largest = Math.max(...half);
  const unit = largest > 0 ? 2 ** Math.ceil(Math.log2(largest)) : 1;
  const size = Math.max(2 * Math.hypot(half[0] / unit, half[1] / unit, half[2] / unit), 1e-6);
  return {
    origin, unit, size,
    // Scene coordinates of a model point, into out at `at`.
    toScene(x, y, z, out, at = 0) {
      out[at] = (x - origin[0]) / unit;
      out[at + 1] = (y - origin[1]) / unit;
      out[at + 2] = (z - origin[2]) / unit;
      return out;
    },
    // Model coordinates of a scene point.
    toModel(x, y, z) {
      return [x * unit + origin[0], y * unit + origin[1], z * unit + origin[2]];
    },
  };
}
