// The replay's test and benchmark case: a mesh of two square grids of
// side x side quads in the plane z = 0, side by side: layer 1, "part", at
// x 0..side, whose points all move; layer 2, "ground", at x side+2..2side+2,
// the background, whose opposite corners are the line points. The session
// selects the part, picks the line and the part's corner at the origin as
// the object point, then runs `steps` (session lines).
import { writeFileSync } from 'node:fs';
import path from 'node:path';

function grid(lines, name, side, x0, firstIndex) {
  lines.push(`o ${name}`);
  for (let j = 0; j <= side; ++j)
    for (let i = 0; i <= side; ++i) lines.push(`v ${x0 + i} ${j} 0`);
  const at = (i, j) => firstIndex + j * (side + 1) + i + 1;
  for (let j = 0; j < side; ++j)
    for (let i = 0; i < side; ++i) lines.push(`f ${at(i, j)} ${at(i + 1, j)} ${at(i + 1, j + 1)} ${at(i, j + 1)}`);
  return (side + 1) * (side + 1);
}

// Writes NAME.obj and NAME.txt into `folder`; returns their paths and the
// mesh's counts.
export function twoGrids(folder, name, side, steps) {
  const lines = [];
  const first = grid(lines, 'part', side, 0, 0);
  grid(lines, 'ground', side, side + 2, first);
  const mesh = path.join(folder, `${name}.obj`);
  writeFileSync(mesh, lines.join('\n') + '\n');
  const session = path.join(folder, `${name}.txt`);
  writeFileSync(session, ['primary 1', 'foreground 1', 'background 2', 'select layer 1', 'activate',
    `pick ctrl at ${side + 2} 0 0`, `pick ctrl at ${2 * side + 2} ${side} 0`, 'pick at 0 0 0', ...steps].join('\n') + '\n');
  return { mesh, session, faces: 2 * side * side, points: 2 * (side + 1) * (side + 1) };
}
