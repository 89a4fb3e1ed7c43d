// The demo's replay page, opened from disk in headless Chromium: it loads
// without errors or network requests, shows after the last step the
// positions and panel values the transcript reports, draws the tool's
// overlay along the picked line, and its views and orbit move the camera.
//
// Environment: SIMHOST (the simhost program), REPLAY_NODE_MODULES (the
// page's npm packages), REPLAY_OUT (where the screenshots go), CHROMIUM
// (the browser; /usr/bin/chromium by default).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { twoGrids } from './two_grids.mjs';

const require = createRequire(path.join(process.env.REPLAY_NODE_MODULES, 'index.js'));
const { chromium } = require('playwright-core');
const { PNG } = require('pngjs');

const shots = process.env.REPLAY_OUT;
const scratch = mkdtempSync(path.join(os.tmpdir(), 'replay-test-'));
let context;
let page;
let transcript;
const problems = [];  // console errors, page errors and requests that left the file

// The transcript's JSON Lines: the steps, and at the end the moved points
// and the tool's last drawing.
function readTranscript(text) {
  const objects = text.split('\n').filter((l) => l.trim()).map((l) => JSON.parse(l));
  const end = objects.find((o) => o.type === 'end');
  return { steps: objects.filter((o) => o.type === 'step'), moved: end.moved, drawing: end.drawing };
}

before(async () => {
  const out = path.join(scratch, 'demo');
  transcript = readTranscript(execFileSync(process.env.SIMHOST, ['demo', '--out', out, '--json'], { encoding: 'utf8' }));
  context = await chromium.launchPersistentContext(path.join(scratch, 'profile'), {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    viewport: { width: 1100, height: 760 },
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--enable-unsafe-swiftshader'],
  });
  await context.route('**/*', (route) => {
    if (route.request().url().startsWith('file:')) return route.continue();
    problems.push('request: ' + route.request().url());
    return route.abort();
  });
  page = context.pages()[0] ?? await context.newPage();
  page.on('console', (m) => { if (m.type() === 'error') problems.push('console: ' + m.text()); });
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
  await page.goto('file://' + path.join(out, 'demo.html'));
  await page.waitForFunction(() => window.replay && window.replay.readyAt > 0, null, { timeout: 20000 });
  if (shots) mkdirSync(shots, { recursive: true });
});

after(async () => {
  await context?.close();
  rmSync(scratch, { recursive: true, force: true });
});

const replay = (f, arg) => page.evaluate(f, arg);
// The transcript's panel as the page shows it: numbers to six significant
// digits, as the transcript's text shows them.
const shownPanel = (panel) => Object.fromEntries(Object.entries(panel).map(([k, v]) =>
  [k, typeof v === 'number' ? String(Number(v.toPrecision(6))) : v ?? '-']));
const lastStep = () => transcript.steps.length;

async function screenshot(name) {
  const png = await page.screenshot();
  if (shots) writeFileSync(path.join(shots, name), png);
  return PNG.sync.read(png);
}

// The overlay's red, as it shows after anti-aliasing on the mesh or the paper;
// the paths' orange and the mesh's blues and greys are not taken for it.
function isOverlay(image, x, y) {
  const at = (Math.round(y) * image.width + Math.round(x)) * 4;
  const [r, g, b] = [image.data[at], image.data[at + 1], image.data[at + 2]];
  return r - g > 90 && Math.abs(g - b) < 40;
}
function overlayNear(image, x, y, reach = 2) {
  for (let dy = -reach; dy <= reach; ++dy)
    for (let dx = -reach; dx <= reach; ++dx)
      if (isOverlay(image, x + dx, y + dy)) return true;
  return false;
}

// The 3D view's size in page pixels; it starts at the page's top left corner.
const viewSize = () => replay(() => [document.getElementById('view').clientWidth, document.getElementById('view').clientHeight]);

// The tool's line as it drew it, in page pixels: the places among 401 along
// it that fall inside the view.
async function lineSamples() {
  const drawing = transcript.drawing;
  const move = drawing.find((c) => c.call === 'moveTo');
  const line = drawing.find((c) => c.call === 'lineTo');
  const [a, b] = await Promise.all([move.point, line.point].map((p) => replay((q) => window.replay.project(q), p)));
  const [width, height] = await viewSize();
  const samples = [];
  for (let i = 0; i <= 400; ++i) {
    const t = i / 400;
    const x = a[0] + (b[0] - a[0]) * t;
    const y = a[1] + (b[1] - a[1]) * t;
    if (x > 3 && x < width - 3 && y > 3 && y < height - 3) samples.push([x, y]);
  }
  return samples;
}

test('the page loads from disk without errors and without the network', () => {
  assert.deepEqual(problems, []);
});

test('after the last step the page shows the positions and panel the transcript reports', async () => {
  await replay((s) => window.replay.setStep(s), lastStep());
  const shown = await replay(() => window.replay.movingPoints.map((p) => [p, window.replay.pointPosition(p)]));
  assert.deepEqual(shown.map(([p]) => p), transcript.moved.map((m) => m.point));
  for (const [point, position] of shown) {
    const reported = transcript.moved.find((m) => m.point === point).after;
    position.forEach((v, axis) => assert.ok(Math.abs(v - reported[axis]) < 1e-5, `point ${point}: ${position} against ${reported}`));
  }
  const panel = shownPanel(transcript.steps.at(-1).panel);
  assert.deepEqual(await replay(() => window.replay.panel()), panel);
  const labels = await replay(() => window.replay.labels());
  assert.ok(labels.includes('object point (' + panel['Position X'] + ', ' + panel.Y + ', ' + panel.Z + ')'), labels.join('; '));
  assert.ok(labels.some((l) => l.startsWith('line start')) && labels.some((l) => l.startsWith('line end')), labels.join('; '));
});

test('each step shows that step of the transcript', async () => {
  for (const s of [1, 9, lastStep()]) {
    await replay((n) => window.replay.setStep(n), s);
    const step = transcript.steps[s - 1];
    assert.ok((await page.textContent('#transcript')).startsWith(`[${step.line}] ${step.step}\n`));
    const panel = await replay(() => window.replay.panel());
    assert.deepEqual(panel, step.panel ? shownPanel(step.panel) : Object.fromEntries(Object.keys(panel).map((k) => [k, '-'])));
  }
});

test('an arrow key steps once, whether or not the slider has the focus', async () => {
  await replay(() => window.replay.setStep(3));
  const presses = [['body', 'ArrowRight', 4], ['#slider', 'ArrowRight', 5], ['#slider', 'ArrowLeft', 4],
                   ['#paths', 'ArrowLeft', 3]];
  for (const [focus, key, step] of presses) {
    await page.focus(focus);
    await page.keyboard.press(key);
    assert.equal(await replay(() => window.replay.step), step, `${key} with the focus on ${focus}`);
  }
});

test('the overlay is drawn along the picked line at the last step, and nowhere at the first', async () => {
  await replay((s) => window.replay.setStep(s), lastStep());
  const last = await screenshot('replay-last-step.png');
  const samples = await lineSamples();
  assert.ok(samples.length >= 20, `${samples.length} samples of the line fall in the view`);
  const onLine = samples.filter(([x, y]) => overlayNear(last, x, y)).length;
  assert.ok(onLine >= samples.length * 0.9, `${onLine} of ${samples.length} places along the line show the overlay`);
  // The moving points are drawn where the transcript says they went (with
  // the labels, which may cover them, switched off).
  await page.uncheck('#show-labels');
  await replay(() => window.replay.renderNow());
  const bare = await screenshot('replay-last-step-no-labels.png');
  await page.check('#show-labels');
  for (const m of transcript.moved) {
    const [x, y] = await replay((p) => window.replay.project(p), m.after);
    let blue = 0;
    for (let dy = -3; dy <= 3; ++dy) {
      for (let dx = -3; dx <= 3; ++dx) {
        const at = (Math.round(y + dy) * bare.width + Math.round(x + dx)) * 4;
        if (bare.data[at + 2] > 150 && bare.data[at] < 80) ++blue;
      }
    }
    assert.ok(blue >= 6, `point ${m.point} is drawn blue at (${x}, ${y}): ${blue} pixels`);
  }

  await replay(() => window.replay.setStep(1));
  const first = await screenshot('replay-first-step.png');
  const [width, height] = await viewSize();
  let red = 0;
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) if (isOverlay(first, x, y)) ++red;
  assert.equal(red, 0, 'no overlay before anything is picked');
});

test('the axis views look along each axis from its positive side, and a drag orbits', async () => {
  const directions = async () => replay(() => {
    // From the point the view looks at, on the line of sight: no perspective shift.
    const c = window.replay.centre;
    const o = window.replay.project(c);
    const d = (axis) => {
      const q = window.replay.project(c.map((v, i) => v + (i === axis ? 1 : 0)));
      return [Math.sign(Math.round(q[0] - o[0])), Math.sign(Math.round(q[1] - o[1]))];
    };
    return { x: d(0), y: d(1), z: d(2) };
  });
  // Screen right is +1 in x, screen up is -1 in y.
  await replay(() => window.replay.setView('z'));
  assert.deepEqual(await directions(), { x: [1, 0], y: [0, -1], z: [0, 0] });
  await replay(() => window.replay.setView('x'));
  assert.deepEqual(await directions(), { x: [0, 0], y: [0, -1], z: [-1, 0] });
  await replay(() => window.replay.setView('y'));
  assert.deepEqual(await directions(), { x: [1, 0], y: [0, 0], z: [0, 1] });

  await page.click('#reset');
  const before = await replay(() => window.replay.project([8, 3, 0]));
  await page.mouse.move(300, 300);
  await page.mouse.down();
  await page.mouse.move(380, 330, { steps: 5 });
  await page.mouse.up();
  const orbited = await replay(() => window.replay.project([8, 3, 0]));
  assert.ok(Math.hypot(orbited[0] - before[0], orbited[1] - before[1]) > 10, 'the drag moved the view');
  await page.click('#reset');
  const reset = await replay(() => window.replay.project([8, 3, 0]));
  assert.ok(Math.hypot(reset[0] - before[0], reset[1] - before[1]) < 0.5, `reset view goes back: ${before} ${orbited} ${reset}`);
});

test('the path switch hides and shows the moving points\' paths', async () => {
  await replay((s) => window.replay.setStep(s), lastStep());
  const countPath = async () => {
    const image = PNG.sync.read(await page.screenshot());
    const [width, height] = await viewSize();
    let orange = 0;
    for (let y = 0; y < height; ++y) {
      for (let x = 0; x < width; ++x) {
        const i = (y * image.width + x) * 4;
        const [r, g, b] = [image.data[i], image.data[i + 1], image.data[i + 2]];
        if (r > 200 && g > 110 && g < 190 && b < 80) ++orange;
      }
    }
    return orange;
  };
  assert.ok(await countPath() > 100);
  await page.uncheck('#paths');
  await replay(() => window.replay.renderNow());
  assert.equal(await countPath(), 0);
  await page.check('#paths');
});

// A mesh too big to draw in full at every pointer move: two layers of
// 160 x 160 quads side by side, the first moved by the session from the
// line's start to beyond its end, clear of where it was and of the other.
function bigReplay() {
  const big = twoGrids(scratch, 'big', 160, ['drag right 3 1 0 steps 2', 'type Percent 1']);
  const html = path.join(scratch, 'big.html');
  const result = readTranscript(execFileSync(process.env.SIMHOST,
    ['run', big.session, '--mesh', big.mesh, '--html', html, '--json'], { encoding: 'utf8', maxBuffer: 1 << 28 }));
  return { html, triangles: 2 * big.faces, moved: result.moved };
}

test('a big mesh is drawn coarsely while the view moves, in full once it stops', async () => {
  const big = bigReplay();
  const bigPage = await context.newPage();
  const failures = [];
  bigPage.on('pageerror', (e) => failures.push(e.message));
  await bigPage.goto('file://' + big.html);
  await bigPage.waitForFunction(() => window.replay && window.replay.readyAt > 0, null, { timeout: 30000 });
  const drawn = () => bigPage.evaluate(() => { window.replay.renderNow(); return window.replay.drawn(); });
  await bigPage.evaluate(() => window.replay.setStep(window.replay.stepCount));
  const still = await drawn();
  assert.equal(still.triangles, big.triangles);

  await bigPage.mouse.move(300, 300);
  await bigPage.mouse.down();
  await bigPage.mouse.move(330, 310, { steps: 3 });
  const moving = await drawn();
  assert.ok(moving.triangles > 0 && moving.triangles < still.triangles / 2, `${moving.triangles} triangles while moving`);
  assert.ok(moving.lines < still.lines / 10, `${moving.lines} line segments while moving, ${still.lines} still`);
  // The stand-in is drawn where the session left the moved layer.
  const centre = [0, 1, 2].map((a) => big.moved.reduce((sum, m) => sum + m.after[a], 0) / big.moved.length);
  const [x, y] = await bigPage.evaluate((p) => window.replay.project(p), centre);
  const image = PNG.sync.read(await bigPage.screenshot());
  const at = (Math.round(y) * image.width + Math.round(x)) * 4;
  const [r, , b] = image.data.subarray(at, at + 3);
  assert.ok(b - r > 20, `the moved layer's colour at its centre while moving: ${Array.from(image.data.subarray(at, at + 3))}`);
  await bigPage.mouse.up();
  assert.deepEqual(await drawn(), still);

  // So does turning the wheel, until it has been still a moment.
  await bigPage.mouse.move(300, 300);
  await bigPage.mouse.wheel(0, -100);
  const zooming = await drawn();
  assert.ok(zooming.triangles < still.triangles / 2, `${zooming.triangles} triangles while zooming`);
  await bigPage.waitForFunction((full) => { window.replay.renderNow(); return window.replay.drawn().triangles === full; },
    big.triangles, { timeout: 10000 });

  // Dragging the slider draws the same way, and shows the step it is on.
  const box = await bigPage.locator('#slider').boundingBox();
  await bigPage.mouse.move(box.x + box.width - 4, box.y + box.height / 2);
  await bigPage.mouse.down();
  await bigPage.mouse.move(box.x + 4, box.y + box.height / 2, { steps: 4 });
  assert.equal(await bigPage.evaluate(() => window.replay.step), 0);
  const sliding = await drawn();
  assert.ok(sliding.triangles < still.triangles / 2, `${sliding.triangles} triangles while the slider moves`);
  await bigPage.mouse.up();
  assert.equal((await drawn()).triangles, big.triangles);

  // Paths switched off stay off through an orbit.
  await bigPage.uncheck('#paths');
  const noPaths = await drawn();
  assert.ok(noPaths.lines < still.lines);
  await bigPage.mouse.move(300, 300);
  await bigPage.mouse.down();
  await bigPage.mouse.move(280, 330, { steps: 3 });
  await bigPage.mouse.up();
  assert.deepEqual(await drawn(), noPaths);
  assert.deepEqual(failures, []);
  await bigPage.close();
});
