// The session lines the page sends, one per action, in the format of
// `simhost run`'s session files, so that the recorded session replays the
// same host calls.

// The shortest text that reads back as the same double (and -0 as -0).
export const numberText = (v) => (Object.is(v, -0) ? '-0' : String(v));

const quoted = (label) => (/\s/.test(label) ? `"${label}"` : label);

// The gesture's button words: [ctrl] left|right.
const buttons = ({ ctrl, right }) => (ctrl ? 'ctrl ' : '') + (right ? 'right' : 'left');

// Point lists longer than this go out as several `select` lines (each adds
// to the selection), keeping every request small.
const selectChunk = 4000;

export const line = {
  primary: (layer) => `primary ${layer}`,
  foreground: (layers) => `foreground ${layers.join(' ')}`,
  background: (layers) => (layers.length ? `background ${layers.join(' ')}` : 'background none'),
  selectNone: () => 'select none',
  selectLayers: (layers) => `select layer ${layers.join(' ')}`,
  activate: () => 'activate',
  panel: () => 'panel',
  apply: () => 'apply',
  release: () => 'release',
  press: (flags) => `press ${buttons(flags)}`,
  pick: (flags, handle) => `pick ${buttons(flags)} ${handle}`,
  // A pick of the handle nearest to a model position.
  pickAt: (flags, point) => `pick ${buttons(flags)} at ${point.map(numberText).join(' ')}`,
  // A drag step on the handle, its travel measured from the press.
  move: (flags, travel, handle) => `move ${buttons(flags)} ${travel.map(numberText).join(' ')} handle ${handle}`,
  // A typed value: a number as typed, the toggle as on or off.
  type: (label, value) => `type ${quoted(label)} ${typeof value === 'boolean' ? (value ? 'on' : 'off') : value}`,
};

// The lines that add the points to the selection.
export function selectLines(points) {
  const lines = [];
  for (let i = 0; i < points.length; i += selectChunk) lines.push('select ' + points.slice(i, i + selectChunk).join(' '));
  return lines;
}
