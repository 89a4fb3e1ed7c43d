// The tool's overlay, rebuilt from its drawing calls (moveTo, lineTo and
// circle, as the transcript lists them) whenever it draws again.
import { BufferAttribute, BufferGeometry, Group, Line, LineBasicMaterial, LineLoop } from 'three';
import { clipElements, clipSegment } from './clip.js';
import { colours } from './colours.js';
import { finitePoint } from './numbers.js';

// The host passes the tool's integer with each drawing call; the tool asks
// for no colour of its own, and the page draws all of its overlay in the
// overlay colour, as the picture does.
function overlayColour(code) {
  void code;
  return colours.overlay;
}

function unitCircle() {
  const points = [];
  for (let i = 0; i < 64; ++i) points.push(Math.cos(i / 32 * Math.PI), Math.sin(i / 32 * Math.PI), 0);
  const geometry = new BufferGeometry();
  geometry.setAttribute('position', new BufferAttribute(new Float32Array(points), 3));
  return geometry;
}

// The overlay in the scene; `draw(drawing)` replaces what it shows; at
// every frame its circles face the camera and its lines are cut to the
// part the camera sees (clip.js), so that they show at every zoom. A call at a point the data
// could not carry (beyond single precision: null) draws nothing, and
// leaves the pen nowhere until the next move.
export function createOverlay(viewer, frame) {
  const group = new Group();
  group.renderOrder = 3;
  viewer.scene.add(group);
  const circle = unitCircle();
  const circles = [];
  const lines = [];  // { line, from, to }: scene ends of each line, and the drawn part in its buffer
  const materials = new Map();
  const material = (code) => {
    const colour = overlayColour(code);
    if (!materials.has(colour)) {
      materials.set(colour, new LineBasicMaterial({ color: colour, depthTest: false, depthWrite: false }));
    }
    return materials.get(colour);
  };
  const scenePoint = (p) => (finitePoint(p) ? frame.toScene(p[0], p[1], p[2], [0, 0, 0]) : null);
  const add = (object) => {
    object.frustumCulled = false;
    object.renderOrder = 3;
    group.add(object);
  };
  function draw(drawing) {
    group.clear();
    circles.length = 0;
    lines.length = 0;
    let pen = scenePoint([0, 0, 0]);
    for (const call of drawing) {
      if (call.call === 'moveTo') {
        pen = scenePoint(call.point);
      } else if (call.call === 'lineTo') {
        const to = scenePoint(call.point);
        if (pen && to) {
          const g = new BufferGeometry();
          g.setAttribute('position', new BufferAttribute(new Float32Array([...pen, ...to]), 3));
          const line = new Line(g, material(call.code));
          add(line);
          lines.push({ line, from: pen, to });
        }
        pen = to;
      } else if (call.call === 'circle' && pen && Number.isFinite(call.radius)) {
        // A circle around the pen, facing the viewer, its radius in model units.
        const ring = new LineLoop(circle, material(call.code));
        ring.position.set(pen[0], pen[1], pen[2]);
        ring.scale.setScalar(call.radius / frame.unit);
        add(ring);
        circles.push(ring);
      }
    }
  }
  function clipLines() {
    if (!lines.length) return;
    const m = clipElements(viewer.camera);
    for (const { line, from, to } of lines) {
      const part = clipSegment(m, from, to);
      line.visible = part !== null;
      if (!part) continue;
      const buffer = line.geometry.attributes.position;
      for (let k = 0; k < 2; ++k) {
        for (let a = 0; a < 3; ++a) buffer.array[k * 3 + a] = from[a] + part[k] * (to[a] - from[a]);
      }
      buffer.needsUpdate = true;
    }
  }
  viewer.beforeRender.push(() => {
    for (const ring of circles) ring.quaternion.copy(viewer.camera.quaternion);
    clipLines();
  });
  return { draw };
}
