// The server's mesh in the 3D view, as the host shows it: the foreground
// layers (the edited, primary one in blue) and the background layers in
// grey, the selected points as dots, the handles the tool offers
// (handles.js), and the tool's overlay with its labels. `update(state)` brings
// it to a new state of the server; the polygons never change.
import { decodeMesh, float64s } from '../viewer/data.js';
import { frameOf, makeBox } from '../viewer/frame.js';
import { addLayerObjects, buildLayers, flushLayers, setLayerLook, setPoint, setPoints } from '../viewer/layers.js';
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
  setPoints(view.layered, moved.points, moved.positions, view.positions);
  if (moved.points.length) flushLayers(view.layered);
}

// Runs of handles (first place, first point, length) that stand where
// their points stand in the view now: copied from the points, both the
// model position and the drawn one.
function handlesAtPoints(view, runs) {
  const { handles, layered, positions } = view;
  const { layers, pointLayers, localIndex } = layered;
  for (let r = 0; r < runs.length; r += 3) {
    const [slot, point, length] = [runs[r], runs[r + 1], runs[r + 2]];
    let number = -1;
    let scene = null;
    for (let k = 0; k < length; ++k) {
      const p = point + k;
      if (pointLayers[p] !== number) {
        number = pointLayers[p];
        scene = layers.get(number).positions;
      }
      handles.copy(slot + k, positions, p * 3, scene, localIndex[p] * 3);
    }
  }
}

// A step's change to the points and handles, in the order the answer
// gives (simhost/serve/step_answer.h): the handles that stand where their
// points stood, the moved points, then the handles where they stand now
// and those sent whole.
function applyChange(view, change) {
  const h = change.handles;
  view.handles.setCount(h.count);
  handlesAtPoints(view, h.stood);
  movePointsTo(view, change.moved);
  handlesAtPoints(view, h.stands);
  const at = h.positions;
  for (let k = 0; k < h.slots.length; ++k) view.handles.set(h.slots[k], h.indices[k], at[k * 3], at[k * 3 + 1], at[k * 3 + 2]);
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
    if (change) applyChange(view, change);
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
