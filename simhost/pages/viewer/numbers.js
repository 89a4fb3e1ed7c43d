// Numbers as the page shows them: six significant digits, any finite value
// (1e+308 as well as 0.001). A coordinate the data could not carry as a
// number (the tool drew beyond single precision, or drew no number at all)
// arrives as null and is shown as such rather than breaking the page.
export function shortNumber(v) {
  if (typeof v === 'string') return v;
  if (typeof v !== 'number') return 'not finite';
  if (!Number.isFinite(v)) return String(v);
  return String(Number(v.toPrecision(6)));
}

// Whether the three coordinates of a point are all finite numbers.
export const finitePoint = (p) => Array.isArray(p) && p.length === 3 && p.every((v) => Number.isFinite(v));
