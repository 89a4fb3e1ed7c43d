// Replays of meshes far from the origin or reaching the largest doubles,
// written by `simhost run --html` and opened in headless Chromium: the
// page shows them without errors, draws the moving points where the
// transcript puts them, and reads back their positions and the panel's
// values as the transcript gives them.
//
// Environment: SIMHOST, REPLAY_NODE_MODULES, CHROMIUM (as the replay test).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { isPointBlue, launchBrowser, pageRequire, pixelsNear } from './browser.mjs';

const { PNG } = pageRequire('pngjs');
const scratch = mkdtempSync(path.join(os.tmpdir(), 'replay-far-'));
let browser;

// The demo's mesh and session, every point p placed at p * scale + offset:
// a square (layer 1, moving) carried onto the diagonal of a grid of four
// quads (layer 2), then dragged and typed along it.
function placedSample(name, scale, offset) {
  const at = ([x, y, z]) => [x * scale + offset[0], y * scale + offset[1], z * scale + offset[2]].join(' ');
  const square = [[1, 4, 0], [2, 4, 0], [2, 5, 0], [1, 5, 0]];
  const grid = [];
  for (const y of [-3, 0, 3]) for (const x of [0, 4, 8]) grid.push([x, y, 0]);
  const mesh = ['o square', ...square.map((p) => 'v ' + at(p)), 'f 1 2 3 4',
    'o grid', ...grid.map((p) => 'v ' + at(p)), 'f 5 6 9 8', 'f 6 7 10 9', 'f 8 9 12 11', 'f 9 10 13 12'];
  const session = ['primary 1', 'foreground 1', 'background 2', 'select layer 1', 'activate', 'panel',
    `pick ctrl at ${at([0, -3, 0])}`, `pick ctrl at ${at([8, 3, 0])}`, `pick at ${at([1, 4, 0])}`,
    `drag right ${2.5 * scale} 0 0`, 'type Percent 0.8'];
  const files = { mesh: path.join(scratch, name + '.obj'), session: path.join(scratch, name + '.txt'),
                  html: path.join(scratch, name + '.html') };
  writeFileSync(files.mesh, mesh.join('\n') + '\n');
  writeFileSync(files.session, session.join('\n') + '\n');
  const lines = execFileSync(process.env.SIMHOST, ['run', files.session, '--mesh', files.mesh, '--html', files.html,
    '--json'], { encoding: 'utf8' }).split('\n').filter((l) => l.trim()).map((l) => JSON.parse(l));
  return { ...files, size: 11.4 * scale, panel: lines.filter((o) => o.type === 'step').at(-1).panel,
           moved: lines.find((o) => o.type === 'end').moved };
}

const cases = [
  // Single precision keeps no unit step here: drawn from the model's own
  // numbers the mesh would fold onto a point.
  { name: 'a mesh a trillion units from the origin', scale: 1, offset: [1e12, -1e12, 5e11] },
  // The tool draws its line beyond single precision: its marks have no place.
  { name: 'a mesh whose points reach 8e307', scale: 1e307, offset: [0, 0, 0] },
  { name: 'a mesh a millionth of a unit across', scale: 1e-7, offset: [3, 0, 0] },
];

before(async () => {
  browser = await launchBrowser(path.join(scratch, 'profile'));
});

after(async () => {
  await browser?.context.close();
  rmSync(scratch, { recursive: true, force: true });
});

for (const c of cases) {
  test(`${c.name}: shown without errors, its points where the transcript puts them`, async () => {
    browser.problems.length = 0;
    const replay = placedSample(c.name.replace(/\W+/g, '-'), c.scale, c.offset);
    const page = await browser.context.newPage();
    await page.goto('file://' + replay.html);
    await page.waitForFunction(() => (window.replay && window.replay.readyAt > 0) ||
      document.getElementById('error').textContent, null, { timeout: 20000 });
    assert.deepEqual(browser.problems, []);
    // The panel's numbers to six significant digits, as the transcript's text shows them.
    const shown = (v) => (typeof v === 'number' ? String(Number(v.toPrecision(6))) : v ?? '-');
    assert.deepEqual(await page.evaluate(() => window.replay.panel()),
      Object.fromEntries(Object.entries(replay.panel).map(([k, v]) => [k, shown(v)])));
    const labels = await page.evaluate(() => window.replay.labels());
    assert.ok(labels.length > 0 && labels.every((l) => /^[a-z +]+ \([^()]*\)$/.test(l) && !/NaN|undefined/.test(l)),
      labels.join('; '));

    await page.uncheck('#show-labels');
    await page.evaluate(() => window.replay.renderNow());
    const image = PNG.sync.read(await page.screenshot());
    const places = [];
    for (const m of replay.moved) {
      const shown = await page.evaluate((p) => window.replay.pointPosition(p), m.point);
      shown.forEach((v, a) => assert.ok(Math.abs(v - m.after[a]) <= 1e-5 * replay.size,
        `point ${m.point}: drawn at ${shown}, moved to ${m.after}`));
      const [x, y] = await page.evaluate((p) => window.replay.project(p), m.after);
      assert.ok(pixelsNear(image, x, y, 3, isPointBlue) >= 6, `point ${m.point} is drawn blue at (${x}, ${y})`);
      places.push([x, y]);
    }
    // The square keeps its size on the screen: its corners lie apart.
    assert.ok(Math.hypot(places[0][0] - places[2][0], places[0][1] - places[2][1]) > 20, JSON.stringify(places));
    await page.close();
  });
}
