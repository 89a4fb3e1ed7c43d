// Writes the modeller's guide as one HTML file: simhost draws each picture
// from its session and mesh in this folder, and the pictures are embedded in
// guide.html, so that the page opens anywhere with no file beside it.
//   node make_guide.mjs SIMHOST VERSION OUTPUT.html [PICTURE_DIR]
// PICTURE_DIR keeps the pictures as files too. The output is written only
// when every picture was drawn.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const guideDir = path.dirname(fileURLToPath(import.meta.url));

// Each picture the page shows: the session that makes it and its mesh.
export const pictures = [
  { name: 'selection', session: 'sessions/selection.txt', mesh: 'strip-and-grid.obj' },
  { name: 'tavro-mek-on', session: 'sessions/tavro-mek-on.txt', mesh: 'square-and-grid.obj' },
  { name: 'tavro-mek-off', session: 'sessions/tavro-mek-off.txt', mesh: 'square-and-grid.obj' },
  { name: 'percent-50', session: 'sessions/percent-50.txt', mesh: 'square-and-grid.obj' },
];

const pictureReference = /src="pictures\/([a-z0-9-]+)\.png"/g;

export function makeGuide(simhost, version, output, pictureDir) {
  const page = readFileSync(path.join(guideDir, 'guide.html'), 'utf8');
  const used = new Set([...page.matchAll(pictureReference)].map((m) => m[1]));
  const known = new Set(pictures.map((p) => p.name));
  for (const name of used) {
    if (!known.has(name)) throw new Error(`guide.html shows pictures/${name}.png, which no session draws`);
  }
  for (const name of known) {
    if (!used.has(name)) throw new Error(`guide.html does not show pictures/${name}.png`);
  }

  const scratch = mkdtempSync(path.join(tmpdir(), 'guide-'));
  try {
    const drawn = new Map();
    for (const p of pictures) {
      const file = path.join(pictureDir ?? scratch, `${p.name}.png`);
      if (pictureDir) mkdirSync(pictureDir, { recursive: true });
      // Run from this folder, so that the picture's title names the session
      // and the mesh alone.
      execFileSync(simhost, ['run', p.session, '--mesh', p.mesh, '--picture', file, '--quiet'],
        { cwd: guideDir, stdio: ['ignore', 'ignore', 'inherit'] });
      drawn.set(p.name, readFileSync(file).toString('base64'));
    }
    const html = page
      .replaceAll('@VERSION@', version)
      .replace(pictureReference, (_, name) => `src="data:image/png;base64,${drawn.get(name)}"`);
    const staged = path.join(path.dirname(output), `.${path.basename(output)}.part`);
    writeFileSync(staged, html);
    renameSync(staged, output);
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [simhost, version, output, pictureDir] = process.argv.slice(2);
  if (!simhost || !version || !output) {
    console.error('usage: node make_guide.mjs SIMHOST VERSION OUTPUT.html [PICTURE_DIR]');
    process.exit(2);
  }
  try {
    makeGuide(path.resolve(simhost), version, path.resolve(output), pictureDir && path.resolve(pictureDir));
  } catch (error) {
    console.error(`make_guide.mjs: ${error.message}`);
    process.exit(1);
  }
}
