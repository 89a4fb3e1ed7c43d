// The server's mesh in the 3D view, as the host shows it: the foreground
// layers (the edited, primary one in blue) and the background layers in
// grey, the selected points as dots, the handles the tool offers
// (handles.js), and the tool's overlay with its labels. `update(state)` brings
// it to a new state of the server; the polygons never change.
import { decodeMesh, float64s, int32s, uint32s } from '../viewer/data.js';
import { frameOf, makeBox } from '../viewer/frame.js';
import { addLayerObjects, buildLayers, flushLayers, setLayerLook, setPoint } from '../viewer/layers.js';
import { createLabels } from '../viewer/labels.js';
import { createOverlay } from '../viewer/overlay.js';
import { planWhileMoving } from '../viewer/while_moving.js';
import { createHandles } from './handles.js';
import { createSelectionDots } from './selection_dots.js';

// The frame of the mesh as it stands when the page opens.
function meshFrame(mesh) {
  const box = makeBox();
  const p = mesh.positions;
  for (let i = 0; i < mesh.pointLayers.length; ++i) box.widen(p[i * 3], p[i * 3 + 1], p[i * 3 + 2]);
  return frameOf(box);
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

// The handles a step changed: as many as the tool offers now, each place
// the change names holding its new handle.
function changeHandles(handles, change) {
  const slots = uint32s(change.slots);
  const indices = int32s(change.indices);
  const at = float64s(change.positions);
  handles.setCount(change.count);
  for (let k = 0; k < slots.length; ++k) handles.set(slots[k], indices[k], at[k * 3], at[k * 3 + 1], at[k * 3 + 2]);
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
  view.handles = createHandles(viewer, frame);
  const overlay = createOverlay(viewer, frame);
  const labels = createLabels(viewer, frame, labelBox, showLabels);
  view.labels = labels;
  // Moving and fixed points are never drawn by one another in a stand-in.
  view.plan = planWhileMoving({ layers: [...layered.layers.values()], groupsOf: (layer) => view.selectionDots.groups(layer) });

  // `next` is a state; a whole one (the server's) carries every point's
  // position and the handles, which the view takes and keeps (the points in
  // `view.positions`, the handles in `view.handles`); a state made from a
  // step's change carries neither, and `change` gives the points the step
  // moved and the handles it changed.
  view.update = (next, change) => {
    if (next.mesh.points !== undefined) {
      movePoints(view, next.mesh.points);
      const { points, ...mesh } = next.mesh;
      next = { ...next, mesh };
    }
    if (next.handles) {
      view.handles.setAll(next.handles);
      const { handles, ...rest } = next;
      next = rest;
    }
    if (change) {
      changeHandles(view.handles, change.handles);
      movePointsTo(view, change.moved);
    }
    view.handles.flush();
    view.selectionDots.update(next.mesh.pointSelected);
    const looks = JSON.stringify([next.primary, next.foreground, next.background]);
    if (looks !== view.looks) setLooks(view, next);
    view.looks = looks;
    overlay.draw(next.drawing);
    labels.set(next.marks);
    view.state = next;
    viewer.requestRender();
  };
  view.update(state);
  return view;
}
