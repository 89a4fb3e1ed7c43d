// A step's answer as the server sends it to the page: a small JSON head
// and a tail of raw little-endian arrays, read in place (see
// simhost/serve/step_answer.h for the layout).

import { binaryAnswer } from './binary_answer.js';

export const stepAnswerType = 'application/x-simhost-step';

// The answer in the form the page uses: the head's fields, and in
// `change` the arrays as typed arrays over the received bytes.
export function readStepAnswer(buffer) {
  const { head, take, rest } = binaryAnswer(buffer);
  const c = head.change;
  const moved = c.moved;
  const { count, explicit, stood, stands } = c.handles;
  const movedPositions = take(Float64Array, moved * 3);
  const handlePositions = take(Float64Array, explicit * 3);
  const change = {
    from: c.from,
    state: c.state,
    moved: { points: take(Uint32Array, moved), positions: movedPositions },
    handles: {
      count, positions: handlePositions, slots: take(Uint32Array, explicit), indices: take(Int32Array, explicit),
      stood: take(Uint32Array, stood * 3), stands: take(Uint32Array, stands * 3),
    },
  };
  if (c.selection) change.pointSelected = rest(Uint8Array);
  return { ok: head.ok, lines: head.lines, failure: head.failure, change };
}

// The server's times of the step (its Server-Timing header), milliseconds by name.
export function serverTimes(header) {
  const times = {};
  for (const part of (header ?? '').split(',')) {
    const match = part.trim().match(/^([\w-]+);dur=([\d.]+)$/);
    if (match) times[match[1]] = Number(match[2]);
  }
  return times;
}
