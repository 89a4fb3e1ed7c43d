// The points that move during the session: where each stands after every
// step, drawn as dots, with their paths from where they started.
import { BufferAttribute, BufferGeometry, Group, LineBasicMaterial, LineSegments, Points, PointsMaterial } from 'three';
import { colours } from '../viewer/colours.js';
import { float64s, uint32s } from '../viewer/data.js';

// Paths are drawn for at most this many moving points, spread evenly.
const pathLimit = 2000;

// The moving points' positions after each step (model coordinates): from
// the start, by one shift, or one by one as the step's data gives them.
export function movingHistory(data, startPositions) {
  const steps = data.steps;
  const moving = uint32s(data.moving);
  const start = new Float64Array(moving.length * 3);
  moving.forEach((m, k) => start.set(startPositions.subarray(m * 3, m * 3 + 3), k * 3));
  const setter = new Int32Array(steps.length + 1);  // the last step at or before s that moved points
  setter[0] = -1;
  for (let s = 1; s <= steps.length; ++s) setter[s] = steps[s - 1].moves ? s : setter[s - 1];
  const decoded = new Map();
  // Position of moving point k after step s (0: before the first step) into out.
  function position(k, s, out) {
    const from = setter[s];
    const moves = from > 0 ? steps[from - 1].moves : null;
    if (moves && moves.positions) {
      let all = decoded.get(from);
      if (!all) decoded.set(from, (all = float64s(moves.positions)));
      out[0] = all[k * 3]; out[1] = all[k * 3 + 1]; out[2] = all[k * 3 + 2];
      return out;
    }
    const d = moves ? moves.shift : [0, 0, 0];
    out[0] = start[k * 3] + d[0]; out[1] = start[k * 3 + 1] + d[1]; out[2] = start[k * 3 + 2] + d[2];
    return out;
  }
  return { steps, moving, start, setter, position };
}

// Widens the box by every place a moving point stands after any step. A
// step that shifts every moving point moves their box by the shift.
export function widenByMoves(box, history) {
  const { steps, moving, start, setter } = history;
  const low = [Infinity, Infinity, Infinity];
  const high = [-Infinity, -Infinity, -Infinity];
  for (let k = 0; k < moving.length; ++k) {
    for (let a = 0; a < 3; ++a) {
      low[a] = Math.min(low[a], start[k * 3 + a]);
      high[a] = Math.max(high[a], start[k * 3 + a]);
    }
  }
  const here = new Float64Array(3);
  for (let s = 1; s <= steps.length; ++s) {
    if (setter[s] !== s) continue;
    const moves = steps[s - 1].moves;
    if (moves.shift) {
      const d = moves.shift;
      box.widen(low[0] + d[0], low[1] + d[1], low[2] + d[2]);
      box.widen(high[0] + d[0], high[1] + d[1], high[2] + d[2]);
    } else {
      for (let k = 0; k < moving.length; ++k) {
        history.position(k, s, here);
        box.widen(here[0], here[1], here[2]);
      }
    }
  }
}

// The moving points as dots, their buffer filled by the steps.
export function movingDots(scene, count) {
  const buffer = new Float32Array(count * 3);
  const attribute = new BufferAttribute(buffer, 3);
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', attribute);
  const dots = new Points(geometry, new PointsMaterial({ color: colours.moving, size: 7, sizeAttenuation: false }));
  dots.frustumCulled = false;
  dots.renderOrder = 2;
  scene.add(dots);
  return { dots, buffer, attribute };
}

// One segment per sampled point and step that moved it, in step order, so
// that the paths up to a step are a prefix of the buffer (model
// coordinates); `ends[s]` is the number of vertices up to step s.
function pathSegments(history, sampled) {
  const { steps } = history;
  const ends = new Uint32Array(steps.length + 1);
  const segments = [];
  const previous = new Float64Array(sampled.length * 3);
  const here = new Float64Array(3);
  sampled.forEach((k, j) => previous.set(history.position(k, 0, here), j * 3));
  for (let s = 1; s <= steps.length; ++s) {
    if (steps[s - 1].moves) {
      sampled.forEach((k, j) => {
        history.position(k, s, here);
        const p = previous.subarray(j * 3, j * 3 + 3);
        if (p[0] !== here[0] || p[1] !== here[1] || p[2] !== here[2]) {
          segments.push(p[0], p[1], p[2], here[0], here[1], here[2]);
          p.set(here);
        }
      });
    }
    ends[s] = segments.length / 3;
  }
  return { segments, ends };
}

// The paths of the moving points (of at most pathLimit of them, spread
// evenly) and the dots where they started, in one group.
export function movingPaths(scene, history, frame) {
  const count = history.moving.length;
  const stride = Math.max(1, Math.ceil(count / pathLimit));
  const sampled = [];
  for (let k = 0; k < count; k += stride) sampled.push(k);
  const { segments, ends } = pathSegments(history, sampled);
  const toScene = (model) => {
    const out = new Float32Array(model.length);
    for (let i = 0; i < model.length; i += 3) frame.toScene(model[i], model[i + 1], model[i + 2], out, i);
    return out;
  };
  const group = new Group();
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new BufferAttribute(toScene(segments), 3));
  const lines = new LineSegments(geometry, new LineBasicMaterial({ color: colours.path }));
  const startGeometry = new BufferGeometry();
  startGeometry.setAttribute('position', new BufferAttribute(toScene(sampled.flatMap((k) =>
    Array.from(history.start.subarray(k * 3, k * 3 + 3)))), 3));
  const startDots = new Points(startGeometry, new PointsMaterial({ color: colours.start, size: 5, sizeAttenuation: false }));
  for (const object of [lines, startDots]) {
    object.frustumCulled = false;
    object.renderOrder = 1;
    group.add(object);
  }
  scene.add(group);
  return {
    group, sampled,
    segmentCount: segments.length / 6,
    showUpTo(s) { geometry.setDrawRange(0, ends[s]); },
  };
}
