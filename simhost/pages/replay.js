// The replay viewer: the session's mesh in 3D, moved to where the host held
// it after the chosen step, with the tool's overlay, the picked points, the
// panel's values and the moving points' paths. Its data is the JSON in the
// page's "replay-data" element; it renders only when something changed.
import { decodeMesh } from './viewer/data.js';
import { frameOf, makeBox } from './viewer/frame.js';
import { addLayerObjects, buildLayers } from './viewer/layers.js';
import { createLabels } from './viewer/labels.js';
import { createOverlay } from './viewer/overlay.js';
import { createPanelTable } from './viewer/panel.js';
import { createViewer } from './viewer/scene.js';
import { createViews } from './viewer/views.js';
import { dotCost, planWhileMoving } from './viewer/while_moving.js';
import { replayHooks } from './replay/hooks.js';
import { countsText, fillKey } from './replay/key.js';
import { movingDots, movingHistory, movingPaths, widenByMoves } from './replay/moving.js';
import { createSteps } from './replay/steps.js';

const byId = (id) => document.getElementById(id);

// The mesh, the moving points' history, and the frame that holds where
// they all stand at every step.
function readData(data, timings) {
  const mesh = decodeMesh(data);
  const history = movingHistory(data, mesh.positions);
  const box = makeBox();
  const p = mesh.positions;
  for (let i = 0; i < mesh.pointLayers.length; ++i) box.widen(p[i * 3], p[i * 3 + 1], p[i * 3 + 2]);
  widenByMoves(box, history);
  const frame = frameOf(box);
  const layered = buildLayers(mesh, frame);
  for (const m of history.moving) layered.layers.get(mesh.pointLayers[m]).edited = true;
  timings.layers = performance.now();
  return { mesh, history, frame, layered };
}

// Moving points are never drawn by fixed ones in a coarse stand-in.
function movingGroups(r) {
  return (layer) => {
    const groups = new Uint8Array(layer.count);
    if (layer.edited) {
      for (const m of r.history.moving) {
        if (r.mesh.pointLayers[m] === layer.number) groups[r.layered.localIndex[m]] = 1;
      }
    }
    return groups;
  };
}

function buildScene(r, timings) {
  r.viewer = createViewer(byId('view'));
  addLayerObjects(r.viewer.scene, r.layered);
  r.dots = movingDots(r.viewer.scene, r.history.moving.length);
  r.paths = movingPaths(r.viewer.scene, r.history, r.frame);
  timings.paths = performance.now();
  r.overlay = createOverlay(r.viewer, r.frame);
  const moving = r.history.moving.length;
  r.plan = planWhileMoving({
    layers: [...r.layered.layers.values()],
    dots: [[r.dots.dots, moving]],
    pathCost: r.paths.segmentCount + dotCost * r.paths.sampled.length,
    groupsOf: movingGroups(r),
  });
  timings.standIns = performance.now();
  const showLabels = byId('show-labels');
  r.labels = createLabels(r.viewer, r.frame, byId('labels'), () => showLabels.checked);
  showLabels.addEventListener('change', r.viewer.requestRender);
}

function buildControls(r, data) {
  const showPaths = byId('paths');
  r.showMoving = (on) => {
    r.plan.show(on);
    r.paths.group.visible = showPaths.checked && !(on && r.plan.hidesPaths);
  };
  r.views = createViews(r.viewer, r.frame, r.showMoving);
  byId('reset').addEventListener('click', () => r.views.setView('reset'));
  for (const axis of ['x', 'y', 'z']) byId('view-' + axis).addEventListener('click', () => r.views.setView(axis));
  showPaths.addEventListener('change', () => { r.showMoving(r.views.moving); r.viewer.requestRender(); });
  r.elements = { slider: byId('slider'), where: byId('where'), transcript: byId('transcript') };
  r.panel = createPanelTable(byId('panel'));
  r.steps = createSteps(r);
  fillKey(byId('key'));
  byId('counts').textContent = countsText({
    points: r.mesh.pointLayers.length, polygons: r.mesh.polygonLayers.length, moving: r.history.moving.length,
    sampled: r.paths.sampled.length, steps: data.steps.length,
  });
}

function start() {
  // Milliseconds since the page began to load, at each stage of the start.
  const timings = { script: performance.now() };
  const data = JSON.parse(byId('replay-data').textContent);
  timings.parsed = performance.now();
  byId('title').textContent = data.title;
  document.title = data.title + ' - simhost replay';
  const r = readData(data, timings);
  buildScene(r, timings);
  buildControls(r, data);
  timings.scene = performance.now();
  new ResizeObserver(r.viewer.resize).observe(r.viewer.view);
  r.views.setView('reset');
  r.steps.setStep(data.steps.length);
  r.viewer.resize();
  window.replay = replayHooks(r);
  r.viewer.waitForFrame();
  window.replay.readyAt = timings.frame = performance.now();
  window.replay.timings = timings;
}

try {
  start();
} catch (error) {
  document.getElementById('error').textContent = 'The replay cannot be shown: ' + error.message;
  throw error;
}
