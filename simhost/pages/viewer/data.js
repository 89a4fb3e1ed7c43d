// The arrays of the page's data: base64 text of little-endian values (or,
// on the live page, typed arrays read from the server's binary answers).

function bytes(text) {
  if (Uint8Array.fromBase64) return Uint8Array.fromBase64(text);
  const raw = atob(text);
  const out = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; ++i) out[i] = raw.charCodeAt(i);
  return out;
}

// Each takes base64 text, or an array of its type already read (the live
// page's binary answers), which it gives back as it is.
const typed = (Type, text) => {
  if (text instanceof Type) return text;
  const b = bytes(text);
  return new Type(b.buffer, b.byteOffset, b.byteLength / Type.BYTES_PER_ELEMENT);
};
export const uint8s = (text) => typed(Uint8Array, text);
export const float64s = (text) => typed(Float64Array, text);
export const int32s = (text) => typed(Int32Array, text);
export const uint32s = (text) => typed(Uint32Array, text);

// The base64 text of a typed array, as the data holds it.
export function base64Of(array) {
  const b = new Uint8Array(array.buffer, array.byteOffset, array.byteLength);
  if (b.toBase64) return b.toBase64();
  let raw = '';
  for (let i = 0; i < b.length; i += 0x8000) raw += String.fromCharCode(...b.subarray(i, i + 0x8000));
  return btoa(raw);
}

// A mesh as the data gives it: every point's position (x, y, z in model
// units) and layer, the polygons with their layers, sizes and points, and
// the layers' names by number.
export function decodeMesh(data) {
  return {
    positions: float64s(data.points),
    pointLayers: uint32s(data.pointLayers),
    polygonLayers: uint32s(data.polygonLayers),
    polygonSizes: uint32s(data.polygonSizes),
    polygonPoints: uint32s(data.polygonPoints),
    layerNames: new Map(data.layers.map((l) => [l.number, l.name])),
  };
}
