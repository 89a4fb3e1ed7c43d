// The binary answers' common form: a u32 length, that many bytes of a JSON
// head, then raw little-endian arrays, each starting at a multiple of 8
// bytes, read in place (see simhost/serve/step_answer.h and state_answer.h).

// The head, and `take(Type, count)` giving the next array; `rest(Type)` the
// bytes that are left, as one array.
export function binaryAnswer(buffer) {
  const headLength = new DataView(buffer).getUint32(0, true);
  const head = JSON.parse(new TextDecoder().decode(new Uint8Array(buffer, 4, headLength)));
  let at = 4 + headLength;
  const take = (Type, count) => {
    at = Math.ceil(at / 8) * 8;
    const array = new Type(buffer, at, count);
    at += count * Type.BYTES_PER_ELEMENT;
    return array;
  };
  const rest = (Type) => take(Type, (buffer.byteLength - Math.ceil(at / 8) * 8) / Type.BYTES_PER_ELEMENT);
  return { head, take, rest };
}
