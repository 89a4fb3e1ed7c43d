// The whole state as the server sends it to the page at its start: a JSON
// head and the mesh's arrays as raw little-endian values, read in place
// (see simhost/serve/state_answer.h for the layout). The state it gives is
// the JSON state's, its arrays typed arrays instead of base64 text and its
// handles as { indices, positions }.

import { binaryAnswer } from './binary_answer.js';

export const stateAnswerType = 'application/x-simhost-state';

export function readStateAnswer(buffer) {
  const { head, take } = binaryAnswer(buffer);
  const { points, polygons, corners, handles } = head.counts;
  const positions = take(Float64Array, points * 3);
  const handlePositions = take(Float64Array, handles * 3);
  const { counts, ...state } = head;
  state.mesh = {
    layers: head.mesh.layers,
    points: positions,
    pointLayers: take(Uint32Array, points),
    polygonLayers: take(Uint32Array, polygons),
    polygonSizes: take(Uint32Array, polygons),
    polygonPoints: take(Uint32Array, corners),
  };
  state.handles = { positions: handlePositions, indices: take(Int32Array, handles) };
  state.mesh.pointSelected = take(Uint8Array, points);
  return state;
}
