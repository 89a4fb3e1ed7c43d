// For scripts, tests and the benchmark: the live page as it stands, as
// `window.live`.
import { base64Of } from '../viewer/data.js';
import { drawnPosition } from '../viewer/layers.js';
import { projectToPage } from '../viewer/projection.js';

export function liveHooks(live) {
  const { viewer } = live;
  return {
    // The server's state the page shows now, as the server gives it whole
    // (the points' positions and the handles are the view's).
    get state() {
      const { state, handles } = live.view;
      const list = Array.from({ length: handles.count }, (_, i) => ({ index: handles.indices[i], position: handles.position(i) }));
      // The mesh's arrays as the JSON state gives them: base64 text.
      const mesh = Object.fromEntries(Object.entries(state.mesh).map(([k, v]) => [k, ArrayBuffer.isView(v) ? base64Of(v) : v]));
      return { ...state, mesh: { ...mesh, points: base64Of(live.view.positions) }, handles: list };
    },
    // Page coordinates (CSS pixels) of a model point, of handle h, and of
    // the place a point of the mesh is drawn.
    project: (point) => projectToPage(viewer, live.view.frame, point),
    handleOnPage: (h) => projectToPage(viewer, live.view.frame, live.view.handles.position(h)),
    pointPosition: (point) => drawnPosition(live.view.layered, point),
    labels: () => live.view.labels.texts(),
    // The page boxes of the labels shown: [left, top, right, bottom] each.
    labelBoxes: () => live.view.labels.boxes(),
    // One of the views: 'reset', 'x', 'y' or 'z', drawn at once.
    setView(name) { live.views.setView(name); viewer.render(); },
    transcript: () => live.transcript.text(),
    // Sends a session line as the page's next step; resolves with the answer.
    step: (text) => live.queue.send(text),
    // Steps sent and not yet answered; resolves once all are.
    get waiting() { return live.queue.waiting; },
    idle: () => live.queue.idle(),
    drawn: viewer.drawn,
    renderNow: viewer.renderNow,
    // Each move of a drag: when its pointer event came, when its step left
    // the page, when the answer came and when its frame was drawn
    // (milliseconds since the page began to load), and the server's times
    // of the step (`server`: play, answer).
    moves: live.timing.moves,
    set timeMoves(on) { live.timing.enabled = on; },
  };
}
