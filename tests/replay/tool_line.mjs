// The cases where the tool's line leaves the view plane, for the replay's
// and the live page's tests: the demo's sample with its line end raised
// to z = 6, and a real scanned mesh from a Debian package (glmark2-data's
// bunny), skipped with the reason when the package is not installed; and
// how a test finds the line's pixels in a screenshot.
import { existsSync, writeFileSync } from 'node:fs';
import path from 'node:path';

// The demo's sample, its line end (8, 3) raised to z = 6.
const raisedSample = [
  'o square', 'v 1 4 0', 'v 2 4 0', 'v 2 5 0', 'v 1 5 0', 'f 1 2 3 4',
  'o grid', 'v 0 -3 0', 'v 4 -3 0', 'v 8 -3 0', 'v 0 0 0', 'v 4 0 0', 'v 8 0 0', 'v 0 3 0', 'v 4 3 0', 'v 8 3 6',
  'f 5 6 9 8', 'f 6 7 10 9', 'f 8 9 12 11', 'f 9 10 13 12',
];

export const bunnyPath = process.env.BUNNY_OBJ || '/usr/share/glmark2/models/bunny.obj';

// Each case: its name, the mesh's path (written into `folder` when made
// here), the session's lines up to the three picks, and `skip`: why the
// case cannot run, or false.
export function lineCases(folder) {
  const sample = path.join(folder, 'raised-sample.obj');
  writeFileSync(sample, raisedSample.join('\n') + '\n');
  const bunny = existsSync(bunnyPath);
  return [
    { name: 'the sample with its line end raised', mesh: sample,
      steps: ['primary 1', 'foreground 1', 'background 2', 'select layer 1', 'activate', 'pick ctrl at 0 -3 0',
              'pick ctrl at 8 3 6', 'pick at 1 4 0'], skip: false },
    // Every point of the scan moves (none is selected).
    { name: 'the scanned bunny', mesh: bunnyPath,
      steps: ['activate', 'pick ctrl at -0.812968 -0.850657 0.473154', 'pick ctrl at -0.0714217 0.947196 -0.313981',
              'pick at 0 0 0'],
      skip: bunny ? false : `${bunnyPath} is missing: install Debian's glmark2-data (scripts/setup.sh tests)` },
  ];
}

// The line points as the labels give them ("line start (x, y, z)"), at
// the labels' six digits: near enough to find them on the screen.
export function linePoints(labels) {
  const at = (name) => {
    const label = labels.find((l) => l.startsWith(name));
    if (!label) throw new Error(`no label of the ${name}: ${labels.join('; ')}`);
    return label.slice(label.lastIndexOf('(') + 1, -1).split(', ').map(Number);
  };
  return [at('line start'), at('line end')];
}

// Whether the pixel at (x, y) of a pngjs image is the overlay's red, as it
// shows after anti-aliasing on the mesh or the paper (not the mesh's blues
// and greys, nor the paths' orange).
export function isOverlay(image, x, y) {
  const at = (Math.round(y) * image.width + Math.round(x)) * 4;
  const [r, g, b] = [image.data[at], image.data[at + 1], image.data[at + 2]];
  return r - g > 90 && Math.abs(g - b) < 40;
}

// Of the places between page points a and b (the line points as drawn),
// how many show the overlay within 2 pixels, and how many were looked at.
export function overlayBetween(image, a, b) {
  let seen = 0;
  let count = 0;
  for (let i = 1; i < 40; ++i) {
    const x = a[0] + (b[0] - a[0]) * i / 40;
    const y = a[1] + (b[1] - a[1]) * i / 40;
    if (x < 3 || y < 3 || x > image.width - 3 || y > image.height - 3) continue;
    ++count;
    let near = false;
    for (let dy = -2; dy <= 2 && !near; ++dy)
      for (let dx = -2; dx <= 2 && !near; ++dx) near = isOverlay(image, x + dx, y + dy);
    if (near) ++seen;
  }
  return { seen, count };
}

// Whether any two of the boxes ([left, top, right, bottom]) overlap.
export function overlapping(boxes) {
  for (let i = 0; i < boxes.length; ++i)
    for (let j = 0; j < i; ++j) {
      const [a, b] = [boxes[i], boxes[j]];
      if (a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3]) return [a, b];
    }
  return null;
}
