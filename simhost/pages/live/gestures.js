// The pointer in the 3D view, turned into the host's actions:
// - with the tool active, on a handle (nearest on the screen, within a few
//   pixels): a click picks it (Ctrl + click: a Ctrl pick), a drag with the
//   left button moves slowly, with the right button fast; Ctrl + right
//   click anywhere applies and continues. Before the tool offers handles
//   (until its first press), a press on a drawn point counts as on the
//   handle the tool will offer there;
// - on a point of a foreground layer: a click selects it alone, Shift +
//   click adds it; Shift + drag adds the points in a box;
// - anywhere else the view orbits, pans and zooms.
import { line, selectLines } from './session_line.js';
import { dragTravel, insideBox, nearestOnScreen } from './screen.js';

// How near the pointer must be to a handle or point, and how far it must
// move before a press becomes a drag, in pixels.
const reach = 6;
const dragStart = 3;

const pixelOf = (event, element) => {
  const rect = element.getBoundingClientRect();
  return [event.clientX - rect.left, event.clientY - rect.top];
};

// Scene positions of points for the screen searches: the handles (from
// the state) or the mesh's points of shown layers (and of the foreground
// ones, `foregroundOnly`).
function handleAt(live) {
  const { handles } = live.view;
  const scene = handles.buffer;
  return [handles.count, (i, out) => { out[0] = scene[i * 3]; out[1] = scene[i * 3 + 1]; out[2] = scene[i * 3 + 2]; }];
}
function pointAt(live, foregroundOnly) {
  const { layered, state } = live.view;
  const foreground = new Set(state.foreground);
  return [layered.pointCount, (i, out) => {
    const layer = layered.layers.get(layered.pointLayers[i]);
    if (!layer.group.visible || (foregroundOnly && !foreground.has(layer.number))) return false;
    const at = layered.localIndex[i] * 3;
    out[0] = layer.positions[at]; out[1] = layer.positions[at + 1]; out[2] = layer.positions[at + 2];
    return true;
  }];
}
const nearest = (live, [count, at], [x, y]) => nearestOnScreen(live.viewer, count, at, x, y, reach);

// A press of the tool on a handle: a pick when the pointer comes up where
// it went down, else a press and a move per pointer motion. Before the
// tool offers handles (until its first press), a press on a drawn point
// counts: a click there is a pick at that point's position (the host takes
// the nearest of the handles the pick's press makes the tool offer), a drag
// the tool's first press, its handle then found among those it offers.
function toolGesture(live, g) {
  if (live.view.handles.count) {
    g.handle = nearest(live, handleAt(live), g.start);
    if (g.handle < 0) return false;
  } else {
    g.point = nearest(live, pointAt(live, false), g.start);
    if (g.point < 0) return false;
    g.handle = null;
  }
  g.kind = 'tool';
  return true;
}

// The handle of the gesture, or -1 when none is near where it began.
function gestureHandle(live, g) {
  g.handle ??= nearest(live, handleAt(live), g.start);
  return g.handle;
}

function toolMove(live, g, here) {
  if (!g.pressed) {
    g.pressed = true;
    live.queue.send(line.press(g.flags));
  }
  // The view draws as a moving one from the drag's first motion on; later
  // motions draw only with their steps' answers.
  if (!g.dragging) {
    g.dragging = true;
    live.dragging(true);
  }
  g.to = here;
  if (g.queued) return;  // the queued move takes the latest travel when it goes
  g.queued = true;
  g.eventAt = performance.now();
  live.queue.send(() => {
    g.queued = false;
    if (gestureHandle(live, g) < 0) return null;
    g.anchor ??= live.view.frame.toScene(...live.view.handles.position(g.handle), [0, 0, 0]);
    live.timing.moveSent(g.eventAt);
    return line.move(g.flags, dragTravel(live.viewer, live.view.frame, g.anchor, g.start, g.to), g.handle);
  });
}

function toolEnd(live, g) {
  if (g.moved) {
    live.dragging(false);
    return;
  }
  if (g.handle !== null) {
    live.queue.send(line.pick(g.flags, g.handle));
    return;
  }
  const p = live.view.positions;
  live.queue.send(line.pickAt(g.flags, [p[g.point * 3], p[g.point * 3 + 1], p[g.point * 3 + 2]]));
}

function selectEnd(live, g, here) {
  if (g.kind === 'box') {
    live.boxElement.style.display = 'none';
    const [count, at] = pointAt(live, true);
    const points = insideBox(live.viewer, count, at, g.start, here);
    selectLines(points).forEach((text, i) => live.queue.send(text, { continues: i > 0 }));
  } else if (!g.moved) {
    if (!g.flags.shift) live.queue.send(line.selectNone());
    selectLines([g.point]).forEach((text, i) => live.queue.send(text, { continues: !g.flags.shift || i > 0 }));
  }
}

function showBox(live, g, here) {
  const box = live.boxElement.style;
  box.display = 'block';
  box.left = Math.min(g.start[0], here[0]) + 'px';
  box.top = Math.min(g.start[1], here[1]) + 'px';
  box.width = Math.abs(here[0] - g.start[0]) + 'px';
  box.height = Math.abs(here[1] - g.start[1]) + 'px';
}

// What a press starts, or null to leave it to the view's orbit.
function begin(live, event) {
  const state = live.view.state;
  const g = { start: pixelOf(event, live.viewer.view), moved: false,
              flags: { ctrl: event.ctrlKey, right: event.button === 2, shift: event.shiftKey } };
  if (state.active && !g.flags.shift) {
    if (g.flags.ctrl && g.flags.right) {
      live.queue.send(line.press(g.flags));
      return { ...g, kind: 'done' };
    }
    return toolGesture(live, g) ? g : null;
  }
  if (g.flags.right || g.flags.ctrl) return null;
  g.point = nearest(live, pointAt(live, true), g.start);
  if (g.point >= 0) return { ...g, kind: 'select' };
  return g.flags.shift ? { ...g, kind: 'box' } : null;
}

export function installGestures(live) {
  const element = live.viewer.view;
  let g = null;
  element.addEventListener('pointerdown', (event) => {
    if (g || (event.button !== 0 && event.button !== 2) || live.api.gone) return;
    g = begin(live, event);
    if (!g) return;
    // The press is the tool's or the selection's: the orbit never sees it.
    event.stopPropagation();
    event.preventDefault();
    element.setPointerCapture(event.pointerId);
  }, { capture: true });
  element.addEventListener('pointermove', (event) => {
    if (!g) return;
    const here = pixelOf(event, element);
    if (!g.moved && Math.hypot(here[0] - g.start[0], here[1] - g.start[1]) < dragStart) return;
    g.moved = true;
    if (g.kind === 'tool') toolMove(live, g, here);
    else if (g.kind === 'select' && g.flags.shift) g.kind = 'box';
    if (g.kind === 'box') showBox(live, g, here);
  });
  const end = (event) => {
    if (!g) return;
    const here = pixelOf(event, element);
    if (g.kind === 'tool') toolEnd(live, g);
    else if (g.kind === 'select' || g.kind === 'box') selectEnd(live, g, here);
    g = null;
  };
  element.addEventListener('pointerup', end);
  element.addEventListener('pointercancel', end);
  element.addEventListener('contextmenu', (event) => event.preventDefault());
}
