// For scripts and tests: the replay as it stands, as `window.replay`.
import { colours, css } from '../viewer/colours.js';
import { drawnPosition } from '../viewer/layers.js';
import { projectToPage } from '../viewer/projection.js';

export function replayHooks(r) {
  const { viewer, frame, steps } = r;
  return {
    stepCount: r.history.steps.length,
    get step() { return steps.step; },
    setStep(s) { steps.setStep(s); viewer.render(); },
    setView(name) { r.views.setView(name); viewer.render(); },
    movingPoints: Array.from(r.history.moving),
    // Where the page draws a point now: read back from its layer's buffer.
    pointPosition(point) { return drawnPosition(r.layered, point); },
    panel() { return r.panel.values(); },
    labels() { return r.labels.texts(); },
    // The page boxes of the labels shown: [left, top, right, bottom] each.
    labelBoxes() { return r.labels.boxes(); },
    // Page coordinates (CSS pixels) of a model point.
    project(point) { return projectToPage(viewer, frame, point); },
    centre: [...frame.origin],  // the point the views look at
    overlayColour: css(colours.overlay),
    drawn: viewer.drawn,
    renderNow: viewer.renderNow,
  };
}
