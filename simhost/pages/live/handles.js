// The handles the tool offers, as the page holds and draws them. Each
// handle's model position is kept in a typed array (for picking and drags)
// and its scene position in the buffer the squares are drawn from; a step
// changes only the handles it names, and only their part of the buffer is
// uploaded.
//
// Drawing: where the handles lie far apart on the screen, each is a square
// of `squareSize` pixels, as a host draws them. Where they lie denser than
// `sparseSpacing` pixels apart (a scan, a fine grid), squares would cover
// the surface and the selection: then only the handles within `nearReach`
// pixels of the pointer are drawn, each as small as their spacing asks (a
// third of it, two pixels at least), so that the surface stays readable and
// the handles a click could take show where the pointer is. Handles behind
// the surface are hidden by it. Picking is not affected: it always takes
// the nearest handle, drawn or not.
import { BufferAttribute, BufferGeometry, Color, Points, ShaderMaterial, Vector2 } from 'three';
import { colours } from '../viewer/colours.js';

const squareSize = 6;
const sparseSpacing = 10;
const nearReach = 48;

const vertexShader = `
uniform float size;
uniform float reach;
uniform vec2 pointer;
uniform vec2 viewport;
void main() {
  vec4 clip = projectionMatrix * modelViewMatrix * vec4(position, 1.0);
  vec2 pixel = (clip.xy / clip.w * 0.5 + 0.5) * viewport;
  // Left out: moved beyond the clip volume.
  bool near = reach <= 0.0 || distance(pixel, pointer) <= reach;
  gl_Position = near ? clip : vec4(2.0, 2.0, 2.0, 1.0);
  gl_PointSize = size;
}`;

const fragmentShader = `
uniform vec3 colour;
void main() { gl_FragColor = vec4(colour, 1.0); }`;

// How far apart, in CSS pixels, `count` handles spread over the mesh's
// sphere (the frame's size across) lie on the screen, roughly.
function screenSpacing(viewer, frame, count) {
  const { camera } = viewer;
  const radius = frame.size / 2;
  const distance = camera.position.length();
  if (distance <= radius * 1.01) return Infinity;  // inside the mesh's sphere: zoomed far in
  const height = viewer.renderer.domElement.clientHeight;
  const onScreen = (radius / (distance * Math.tan((camera.fov * Math.PI) / 360))) * (height / 2);
  return Math.sqrt((Math.PI * onScreen * onScreen) / Math.max(1, count));
}

export function createHandles(viewer, frame) {
  const geometry = new BufferGeometry();
  const uniforms = {
    size: { value: squareSize }, reach: { value: 0 }, pointer: { value: new Vector2(-1e6, -1e6) },
    viewport: { value: new Vector2(1, 1) }, colour: { value: new Color(colours.handle) },
  };
  const squares = new Points(geometry, new ShaderMaterial({ uniforms, vertexShader, fragmentShader }));
  squares.frustumCulled = false;
  squares.renderOrder = 4;
  viewer.scene.add(squares);

  const handles = {
    count: 0,
    model: new Float64Array(0),  // x y z per handle, model units
    indices: new Int32Array(0),  // the handle number the tool gives each place
    buffer: new Float32Array(0), // scene positions, drawn
    attribute: null,
    low: Infinity, high: -1,     // the places changed since the last upload
    pointer: null,               // [x, y] CSS pixels in the view, or null when it is elsewhere
  };
  function reserve(count) {
    if (handles.indices.length >= count) return;
    const capacity = Math.max(count, 2 * handles.indices.length);
    const grow = (Type, old, per) => { const next = new Type(capacity * per); next.set(old); return next; };
    handles.model = grow(Float64Array, handles.model, 3);
    handles.indices = grow(Int32Array, handles.indices, 1);
    handles.buffer = grow(Float32Array, handles.buffer, 3);
    handles.attribute = new BufferAttribute(handles.buffer, 3);
    geometry.setAttribute('position', handles.attribute);
    handles.low = 0;
    handles.high = capacity - 1;
  }
  // As many handles as the tool offers now.
  handles.setCount = (count) => {
    reserve(count);
    handles.count = count;
    geometry.setDrawRange(0, count);
  };
  // Place `slot` holds handle `index` at the model position (x, y, z).
  handles.set = (slot, index, x, y, z) => {
    handles.indices[slot] = index;
    handles.model[slot * 3] = x;
    handles.model[slot * 3 + 1] = y;
    handles.model[slot * 3 + 2] = z;
    frame.toScene(x, y, z, handles.buffer, slot * 3);
    if (slot < handles.low) handles.low = slot;
    if (slot > handles.high) handles.high = slot;
  };
  // Place `slot` holds the handle of its own number, at model[modelAt...]
  // (x y z) drawn at scene[sceneAt...]: a point's, copied as it is.
  handles.copy = (slot, model, modelAt, scene, sceneAt) => {
    handles.indices[slot] = slot;
    const m = handles.model;
    const b = handles.buffer;
    m[slot * 3] = model[modelAt]; m[slot * 3 + 1] = model[modelAt + 1]; m[slot * 3 + 2] = model[modelAt + 2];
    b[slot * 3] = scene[sceneAt]; b[slot * 3 + 1] = scene[sceneAt + 1]; b[slot * 3 + 2] = scene[sceneAt + 2];
    if (slot < handles.low) handles.low = slot;
    if (slot > handles.high) handles.high = slot;
  };
  // The handles the server's whole state gives: [{index, position}] (its
  // JSON form) or { indices, positions } (its binary form).
  handles.setAll = (all) => {
    if (Array.isArray(all)) {
      handles.setCount(all.length);
      all.forEach((h, slot) => handles.set(slot, h.index, h.position[0], h.position[1], h.position[2]));
      return;
    }
    const { indices, positions: at } = all;
    handles.setCount(indices.length);
    for (let slot = 0; slot < indices.length; ++slot) handles.set(slot, indices[slot], at[slot * 3], at[slot * 3 + 1], at[slot * 3 + 2]);
  };
  handles.position = (slot) => Array.from(handles.model.subarray(slot * 3, slot * 3 + 3));
  // The changed places go to the graphics card with the next frame.
  handles.flush = () => {
    if (handles.high < handles.low) return;
    const high = Math.min(handles.high, handles.count - 1);
    if (high >= handles.low) {
      handles.attribute.addUpdateRange(handles.low * 3, (high - handles.low + 1) * 3);
      handles.attribute.needsUpdate = true;
    }
    handles.low = Infinity;
    handles.high = -1;
  };
  // Whether the handles are drawn only near the pointer now.
  handles.dense = () => screenSpacing(viewer, frame, handles.count) < sparseSpacing;
  viewer.beforeRender.push(() => {
    const ratio = viewer.renderer.getPixelRatio();
    const canvas = viewer.renderer.domElement;
    const spacing = screenSpacing(viewer, frame, handles.count);
    const dense = spacing < sparseSpacing;
    uniforms.size.value = ratio * (dense ? Math.max(2, Math.min(squareSize, Math.floor(spacing / 3))) : squareSize);
    uniforms.reach.value = dense ? ratio * nearReach : 0;
    const [x, y] = handles.pointer ?? [-1e6, -1e6];
    uniforms.pointer.value.set(x * ratio, (canvas.clientHeight - y) * ratio);
    uniforms.viewport.value.set(canvas.clientWidth * ratio, canvas.clientHeight * ratio);
  });
  // The pointer over the view redraws the handles near it, where they are
  // dense; not while a drag of the tool runs (`following` false), whose
  // steps' answers draw the view anyway.
  handles.following = true;
  const view = viewer.view;
  view.addEventListener('pointermove', (event) => {
    const rect = view.getBoundingClientRect();
    handles.pointer = [event.clientX - rect.left, event.clientY - rect.top];
    if (handles.following && handles.count && handles.dense()) viewer.requestRender();
  });
  view.addEventListener('pointerleave', () => {
    handles.pointer = null;
    if (handles.count && handles.dense()) viewer.requestRender();
  });
  return handles;
}
