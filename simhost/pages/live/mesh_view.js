// The server's mesh in the 3D view, as the host shows it: the foreground
// layers (the edited, primary one in blue) and the background layers in
// grey, the selected points as dots, the handles the tool offers as small
// squares, and the tool's overlay with its labels. `update(state)` brings
// it to a new state of the server; the polygons never change.
import { BufferAttribute, BufferGeometry, Points, PointsMaterial } from 'three';
import { colours } from '../viewer/colours.js';
import { decodeMesh, float64s, uint32s } from '../viewer/data.js';
import { frameOf, makeBox } from '../viewer/frame.js';
import { addLayerObjects, buildLayers, flushLayers, setLayerLook, setPoint } from '../viewer/layers.js';
import { createLabels } from '../viewer/labels.js';
import { createOverlay } from '../viewer/overlay.js';
import { planWhileMoving } from '../viewer/while_moving.js';
import { createSelectionDots } from './selection_dots.js';

// The frame of the mesh as it stands when the page opens.
function meshFrame(mesh) {
  const box = makeBox();
  const p = mesh.positions;
  for (let i = 0; i < mesh.pointLayers.length; ++i) box.widen(p[i * 3], p[i * 3 + 1], p[i * 3 + 2]);
  return frameOf(box);
}

// The handles as squares: a buffer that grows to the most handles offered.
function createHandles(scene, frame) {
  const geometry = new BufferGeometry();
  const squares = new Points(geometry, new PointsMaterial({ color: colours.handle, size: 6, sizeAttenuation: false }));
  squares.frustumCulled = false;
  squares.renderOrder = 4;
  scene.add(squares);
  let buffer = new Float32Array(0);
  return (handles) => {
    if (buffer.length < handles.length * 3) {
      buffer = new Float32Array(handles.length * 3);
      geometry.setAttribute('position', new BufferAttribute(buffer, 3));
    }
    handles.forEach((h, i) => frame.toScene(h.position[0], h.position[1], h.position[2], buffer, i * 3));
    geometry.setDrawRange(0, handles.length);
    if (handles.length) geometry.attributes.position.needsUpdate = true;
  };
}

// Every point that moved since the last state goes to its new place.
function movePoints(view, text) {
  const now = float64s(text);
  const last = view.positions;
  const scratch = new Float64Array(3);
  let moved = 0;
  for (let i = 0; i < now.length; i += 3) {
    if (now[i] === last[i] && now[i + 1] === last[i + 1] && now[i + 2] === last[i + 2]) continue;
    setPoint(view.layered, i / 3, now[i], now[i + 1], now[i + 2], scratch);
    ++moved;
  }
  view.positions = now;
  if (moved) flushLayers(view.layered);
  return moved;
}

// The points a step moved (indices, and x y z each) go to their new places.
function movePointsTo(view, moved) {
  const points = uint32s(moved.points);
  const to = float64s(moved.positions);
  const scratch = new Float64Array(3);
  for (let k = 0; k < points.length; ++k) {
    const i = points[k];
    view.positions.set(to.subarray(k * 3, k * 3 + 3), i * 3);
    setPoint(view.layered, i, to[k * 3], to[k * 3 + 1], to[k * 3 + 2], scratch);
  }
  if (points.length) flushLayers(view.layered);
}

function setLooks(view, state) {
  const foreground = new Set(state.foreground);
  const background = new Set(state.background);
  for (const layer of view.layered.layers.values()) {
    const n = layer.number;
    const look = n === state.primary ? 'edited' : foreground.has(n) || background.has(n) ? 'other' : 'hidden';
    setLayerLook(layer, look);
  }
}

export function createMeshView(viewer, state, labelBox, showLabels) {
  const mesh = decodeMesh(state.mesh);
  const frame = meshFrame(mesh);
  const layered = buildLayers(mesh, frame);
  addLayerObjects(viewer.scene, layered);
  const view = { viewer, mesh, frame, layered, positions: mesh.positions, selection: null, looks: '' };
  view.selectionDots = createSelectionDots(viewer.scene, layered);
  const showHandles = createHandles(viewer.scene, frame);
  const overlay = createOverlay(viewer, frame);
  const labels = createLabels(viewer, frame, labelBox, showLabels);
  view.labels = labels;
  // Moving and fixed points are never drawn by one another in a stand-in.
  view.plan = planWhileMoving({ layers: [...layered.layers.values()], groupsOf: (layer) => view.selectionDots.groups(layer) });

  // `next` is a state; a whole one (the server's) carries every point's
  // position, which the view takes and keeps in `view.positions`; a state
  // made from a step's change carries none, and `moved` gives the points
  // the step moved.
  view.update = (next, moved) => {
    if (next.mesh.points !== undefined) {
      movePoints(view, next.mesh.points);
      const { points, ...mesh } = next.mesh;
      next = { ...next, mesh };
    }
    if (moved) movePointsTo(view, moved);
    view.selectionDots.update(next.mesh.pointSelected);
    const looks = JSON.stringify([next.primary, next.foreground, next.background]);
    if (looks !== view.looks) setLooks(view, next);
    view.looks = looks;
    showHandles(next.handles);
    overlay.draw(next.drawing);
    labels.set(next.marks);
    view.state = next;
    viewer.requestRender();
  };
  view.update(state);
  return view;
}
