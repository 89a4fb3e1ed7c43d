// A coarse stand-in for a big layer, drawn while the view moves: the layer's
// points are clustered in a grid of cubic cells, each cell drawn by one of its
// own points, and every triangle whose corners fall in three different cells
// is kept once. The stand-in indexes the layer's own positions, so it follows
// the layer from step to step without a buffer of its own.

// The triangles of a stand-in for the triangles `triangleIndex` (three point
// indices each) over `positions` (x, y, z per point), of about `target`
// triangles, or null when clustering would not make it clearly smaller or
// would not cover about the same area.
// Points with different `groups` values (0 to 255) never share a cell, so
// that moving points are never drawn by fixed ones.
export function standInTriangles(positions, triangleIndex, groups, target) {
  const count = positions.length / 3;
  const triangles = triangleIndex.length / 3;
  if (count === 0 || triangles <= target) return null;
  const low = [Infinity, Infinity, Infinity];
  const high = [-Infinity, -Infinity, -Infinity];
  for (let i = 0; i < count; ++i) {
    for (let a = 0; a < 3; ++a) {
      const v = positions[i * 3 + a];
      if (v < low[a]) low[a] = v;
      if (v > high[a]) high[a] = v;
    }
  }
  const extent = Math.max(high[0] - low[0], high[1] - low[1], high[2] - low[2]);
  if (!(extent > 0) || !Number.isFinite(extent)) return null;

  // A surface's occupied cells grow with the square of the grid's resolution:
  // one trial grid tells the resolution that gives about target / 2 cells
  // (a mesh has about twice as many triangles as points). A cloud that fills
  // its volume overshoots, so a result still too big is clustered again
  // more coarsely.
  let resolution = 32;
  let clusters = cluster(positions, groups, low, extent, resolution);
  resolution = Math.min(4096, Math.max(2, Math.floor(resolution * Math.sqrt(target / 2 / clusters.count))));
  for (let attempt = 0; attempt < 4; ++attempt) {
    clusters = cluster(positions, groups, low, extent, resolution);
    // Far too many cells cannot give a small enough stand-in, and above
    // 200,000 cells the key that tells sets of three cells apart would no
    // longer be exact.
    if (clusters.count <= Math.min(4 * target, 200000)) {
      const kept = keptTriangles(triangleIndex, clusters);
      if (kept.length / 3 <= 2 * target || resolution <= 2) {
        // Pieces smaller than a cell vanish or grow into others: a stand-in
        // whose area is not near the layer's shows something else.
        const ratio = area(positions, kept) / area(positions, triangleIndex);
        return kept.length / 3 <= triangles / 2 && ratio >= 0.5 && ratio <= 2 ? kept : null;
      }
    }
    resolution = Math.max(2, Math.floor(resolution / 2));
  }
  return null;
}

// Each point's cell, numbered from 0 in order of first appearance, and the
// first point of each cell, which draws it.
function cluster(positions, groups, low, extent, resolution) {
  const count = positions.length / 3;
  const cell = extent / resolution;
  const side = resolution + 1;
  const numbers = new Map();
  const of = new Uint32Array(count);
  const drawnBy = [];
  for (let i = 0; i < count; ++i) {
    const cx = Math.min(resolution, Math.floor((positions[i * 3] - low[0]) / cell));
    const cy = Math.min(resolution, Math.floor((positions[i * 3 + 1] - low[1]) / cell));
    const cz = Math.min(resolution, Math.floor((positions[i * 3 + 2] - low[2]) / cell));
    const key = ((cx * side + cy) * side + cz) * 256 + groups[i];
    let n = numbers.get(key);
    if (n === undefined) {
      n = drawnBy.length;
      numbers.set(key, n);
      drawnBy.push(i);
    }
    of[i] = n;
  }
  return { of, drawnBy, count: drawnBy.length };
}

// The triangles over three different cells, each set of three cells once,
// turned as the first original triangle over them is turned.
function keptTriangles(triangleIndex, clusters) {
  const { of, drawnBy, count } = clusters;
  const seen = new Set();
  const kept = [];
  for (let t = 0; t < triangleIndex.length; t += 3) {
    const a = of[triangleIndex[t]];
    const b = of[triangleIndex[t + 1]];
    const c = of[triangleIndex[t + 2]];
    if (a === b || b === c || a === c) continue;
    const lowest = Math.min(a, b, c);
    const highest = Math.max(a, b, c);
    const middle = a + b + c - lowest - highest;
    const key = (lowest * count + middle) * count + highest;
    if (seen.has(key)) continue;
    seen.add(key);
    kept.push(drawnBy[a], drawnBy[b], drawnBy[c]);
  }
  return new Uint32Array(kept);
}

// The area of the triangles `triangleIndex` over `positions`.
function area(positions, triangleIndex) {
  let sum = 0;
  for (let t = 0; t < triangleIndex.length; t += 3) {
    const a = triangleIndex[t] * 3;
    const b = triangleIndex[t + 1] * 3;
    const c = triangleIndex[t + 2] * 3;
    const u = [positions[b] - positions[a], positions[b + 1] - positions[a + 1], positions[b + 2] - positions[a + 2]];
    const v = [positions[c] - positions[a], positions[c + 1] - positions[a + 1], positions[c + 2] - positions[a + 2]];
    sum += Math.hypot(u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]) / 2;
  }
  return sum;
}
