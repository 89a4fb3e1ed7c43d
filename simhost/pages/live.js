// The live page of `simhost serve`: the server's mesh in 3D with the tool's
// overlay, and the host's controls; every action is one session line sent
// to the server, which records it and runs it on the tool, and answers
// with its transcript lines and what changed in its state.
import { createViewer } from './viewer/scene.js';
import { createViews } from './viewer/views.js';
import { createApi } from './live/api.js';
import { installControls } from './live/controls.js';
import { installGestures } from './live/gestures.js';
import { installGuidance } from './live/guidance.js';
import { liveHooks } from './live/hooks.js';
import { createMeshView } from './live/mesh_view.js';
import { installPanel } from './live/panel_form.js';
import { createStepQueue } from './live/steps.js';
import { createTiming } from './live/timing.js';
import { createMessages, createTranscript } from './live/transcript.js';
import { installUndo } from './live/undo.js';

const byId = (id) => document.getElementById(id);

// How often the page asks whether the server still answers, in milliseconds.
const aliveEvery = 3000;

// Whether a step ran builds and the tool did not draw after them (a typed
// value moves the points without asking for a redraw): a host then redraws
// its viewports, and with them the overlay, as the page's next step.
const builtUndrawn = (lines) => lines.some((l) => /\b\d+ builds?\b/.test(l)) && !lines.some((l) => /overlay drawn/.test(l));

function showState(live, state, change) {
  live.view.update(state, change);
  live.showControls(state);
  live.showPanel(state);
  live.transcript.show(state.transcript);
  live.showMessages(state.messages);
  live.showGuidance(state, live.view.handles.count);
}

// The state after a step: the page's own changed as the answer says, when
// the page holds the state the change starts from; otherwise (another page
// of the same server took steps meanwhile) the server's whole state.
async function stateAfter(live, answer) {
  const { change } = answer;
  const now = live.view.state;
  if (now.version !== change.from) return { state: await live.api.state() };
  const mesh = change.pointSelected === undefined ? now.mesh : { ...now.mesh, pointSelected: change.pointSelected };
  // The transcript only grows: its lines are added in place.
  for (const line of answer.lines) now.transcript.push(line);
  return { state: { ...change.state, mesh, transcript: now.transcript }, change };
}

function connect(live) {
  live.api = createApi(() => {
    document.body.classList.add('gone');
    live.status('The server is gone.', 'refused');
  });
  live.queue = createStepQueue(live.api, {
    async onAnswer(answer, text) {
      live.timing.answered(answer.serverTimes);
      live.status(answer.ok ? '' : `${text}: ${answer.failure}`, 'refused');
      const { state, change } = await stateAfter(live, answer);
      showState(live, state, change);
      live.timing.applied();
      live.viewer.drawPending();
      if (answer.ok && state.active && text !== 'redraw' && builtUndrawn(answer.lines)) live.send('redraw');
    },
    // The controls go back to the state the refused step left untouched.
    onRefused(text, message) {
      live.status(`${text}: ${message}`, 'refused');
      showState(live, live.view.state);
    },
  });
  live.send = (text) => live.queue.send(text);
  live.save = async () => {
    try {
      live.status('Written: ' + (await live.api.save()).written, 'done');
    } catch (error) {
      live.status('Not saved: ' + error.message, 'refused');
    }
  };
  live.saveTest = async () => {
    await live.queue.idle();
    try {
      live.status('Test written: ' + (await live.api.saveTest()).written, 'done');
    } catch (error) {
      live.status('Not saved as a test: ' + error.message, 'refused');
    }
  };
  setInterval(() => { if (!document.hidden) live.api.alive(); }, aliveEvery);
}

function build(live, state) {
  live.viewer = createViewer(byId('view'));
  const showLabels = byId('show-labels');
  live.view = createMeshView(live.viewer, state, byId('labels'), () => showLabels.checked);
  showLabels.addEventListener('change', live.viewer.requestRender);
  live.showMoving = (on) => live.view.plan.show(on);
  live.views = createViews(live.viewer, live.view.frame, live.showMoving);
  // A drag of the tool draws as a moving view does, until the button is up.
  live.dragging = (on) => {
    live.view.handles.following = !on;
    live.showMoving(on);
    live.viewer.requestRender();
  };
  byId('reset').addEventListener('click', () => live.views.setView('reset'));
  for (const axis of ['x', 'y', 'z']) byId('view-' + axis).addEventListener('click', () => live.views.setView(axis));
  live.timing = createTiming(live.viewer);
  live.transcript = createTranscript();
  live.showMessages = createMessages();
  live.showGuidance = installGuidance(byId('next'));
  live.showControls = installControls(live, state);
  live.showPanel = installPanel(live, byId('panel'));
  live.boxElement = byId('box');
  installGestures(live);
  installUndo(live);
  new ResizeObserver(live.viewer.resize).observe(live.viewer.view);
  live.views.setView('reset');
  showState(live, state);
  live.viewer.resize();
}

async function start() {
  // The status line: `kind` 'done' for what succeeded, 'refused' for what
  // did not, each in its own look.
  const live = { status: (text, kind = 'refused') => {
    const element = byId('status');
    element.textContent = text;
    element.className = text ? kind : '';
  } };
  connect(live);
  // Milliseconds since the page began to load, at each stage of the start.
  const times = { script: performance.now() };
  const state = await live.api.state();
  times.state = performance.now();
  build(live, state);
  times.built = performance.now();
  window.live = liveHooks(live);
  live.viewer.waitForFrame();
  window.live.readyAt = times.frame = performance.now();
  window.live.openTimes = times;
}

start().catch((error) => {
  byId('status').textContent = 'The page cannot be shown: ' + error.message;
  throw error;
});
