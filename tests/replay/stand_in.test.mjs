// The coarse stand-in a big layer is drawn as while the view moves: about
// the size asked for, made of the layer's own points, never drawing moving
// points by fixed ones, and refused where it would show something else.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { standInTriangles } from '../../simhost/pages/stand_in.js';

// A side x side grid of quads in the plane z = height, two triangles each,
// its points numbered from `first`.
function grid(side, { first = 0, height = 0 } = {}) {
  const positions = [];
  const triangles = [];
  for (let j = 0; j <= side; ++j)
    for (let i = 0; i <= side; ++i) positions.push(i, j, height);
  const at = (i, j) => first + j * (side + 1) + i;
  for (let j = 0; j < side; ++j) {
    for (let i = 0; i < side; ++i) {
      triangles.push(at(i, j), at(i + 1, j), at(i + 1, j + 1));
      triangles.push(at(i, j), at(i + 1, j + 1), at(i, j + 1));
    }
  }
  return { positions, triangles };
}

const areaOf = (positions, index) => {
  let sum = 0;
  for (let t = 0; t < index.length; t += 3) {
    const [a, b, c] = [index[t], index[t + 1], index[t + 2]].map((p) => positions.slice(p * 3, p * 3 + 3));
    const u = b.map((v, k) => v - a[k]);
    const w = c.map((v, k) => v - a[k]);
    sum += Math.hypot(u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]) / 2;
  }
  return sum;
};

test('a big grid gets a stand-in of about the size asked for that covers it', () => {
  const { positions, triangles } = grid(200);  // 80,000 triangles
  for (const target of [500, 5000, 20000]) {
    const coarse = standInTriangles(new Float32Array(positions), new Uint32Array(triangles), new Uint8Array(201 * 201), target);
    assert.ok(coarse, `target ${target}`);
    const count = coarse.length / 3;
    assert.ok(count >= target / 4 && count <= 2 * target, `target ${target}: ${count} triangles`);
    const points = positions.length / 3;
    for (let t = 0; t < coarse.length; t += 3) {
      const [a, b, c] = coarse.slice(t, t + 3);
      assert.ok(a < points && b < points && c < points && a !== b && b !== c && a !== c, `triangle ${a} ${b} ${c}`);
    }
    const covered = areaOf(positions, coarse) / (200 * 200);
    assert.ok(covered > 0.9 && covered <= 1.0001, `target ${target}: covers ${covered} of the grid`);
  }
});

test('moving points are never drawn by fixed ones where they lie together', () => {
  // Two grids on the same place: the first fixed, the second moving.
  const fixed = grid(150);
  const count = fixed.positions.length / 3;
  const moving = grid(150, { first: count });
  const positions = new Float32Array([...fixed.positions, ...moving.positions]);
  const groups = new Uint8Array(2 * count).fill(1, count);
  const coarse = standInTriangles(positions, new Uint32Array([...fixed.triangles, ...moving.triangles]), groups, 4000);
  assert.ok(coarse);
  let movingTriangles = 0;
  for (let t = 0; t < coarse.length; t += 3) {
    const kinds = new Set(Array.from(coarse.slice(t, t + 3), (p) => groups[p]));
    assert.equal(kinds.size, 1, `triangle ${coarse.slice(t, t + 3)} mixes moving and fixed points`);
    if (kinds.has(1)) ++movingTriangles;
  }
  assert.ok(movingTriangles > coarse.length / 3 / 4, `${movingTriangles} of ${coarse.length / 3} triangles draw the moving grid`);
});

test('no stand-in where it would not help or would lose the surface', async (t) => {
  const cases = [
    ['already small enough', () => grid(20), 5000],
    ['all points on one place', () => {
      const g = grid(100);
      return { positions: g.positions.map(() => 1), triangles: g.triangles };
    }, 1000],
    ['a scatter of small separate triangles, each smaller than a cell', () => {
      const positions = [];
      const triangles = [];
      for (let k = 0; k < 40000; ++k) {
        const x = (k % 200) * 10;
        const y = Math.floor(k / 200) * 10;
        positions.push(x, y, 0, x + 0.1, y, 0, x, y + 0.1, 0);
        triangles.push(3 * k, 3 * k + 1, 3 * k + 2);
      }
      return { positions, triangles };
    }, 2000],
  ];
  for (const [name, make, target] of cases) {
    await t.test(name, () => {
      const { positions, triangles } = make();
      assert.equal(standInTriangles(new Float32Array(positions), new Uint32Array(triangles),
        new Uint8Array(positions.length / 3), target), null);
    });
  }
});
