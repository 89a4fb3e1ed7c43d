// Live page benchmark: starts `simhost serve` on the sample and on grid
// meshes of growing size, opens the page in headless Chromium, picks the
// line and the object point, then drags the object point's handle with the
// left button, one pointer motion at a time. It reports the time to open
// the page, and for each motion the time from its step leaving the page
// (and from the pointer event) to the frame that shows the server's answer
// drawn, and the time of a frame while the view orbits and of a still one.
//
//   node bench/live_page.mjs [BUILD_DIR] [FACES...]   (default build/native; sample 100000 1000000)
//   MOVES=N: pointer motions per drag (20 by default)
//
// The grids: two of half the faces each (tests/replay/two_grids.mjs).
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { twoGrids } from '../tests/replay/two_grids.mjs';
import { launchBrowser } from '../tests/replay/browser.mjs';
import { startServer, stopServer } from '../tests/live/server.mjs';

const build = path.resolve(process.argv[2] ?? 'build/native');
process.env.REPLAY_NODE_MODULES ??= path.join(build, 'simhost/pages/node_modules');
const simhost = path.join(build, 'simhost/cli/simhost');
const sizes = process.argv.length > 3 ? process.argv.slice(3) : ['sample', '100000', '1000000'];
const scratch = mkdtempSync(path.join(os.tmpdir(), 'live-bench-'));
const demoSteps = ['select layer 1', 'activate', 'pick ctrl at 0 -3 0', 'pick ctrl at 8 3 0', 'pick at 1 4 0'];

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const round = (v) => Math.round(v);

function makeCase(size) {
  if (size === 'sample') return { args: [], steps: demoSteps, faces: 5 };
  const side = Math.max(1, Math.round(Math.sqrt(Number(size) / 2)));
  const c = twoGrids(scratch, `grid-${size}`, side, []);
  return { args: ['--mesh', c.mesh], steps: readFileSync(c.session, 'utf8').trim().split('\n'), faces: c.faces };
}

const moveCount = Number(process.env.MOVES ?? 20);

// Drags handle 0 by motions of 3 pixels, each waited for until its frame is drawn.
async function drag(page) {
  const [x, y] = await page.evaluate(() => window.live.handleOnPage(0));
  await page.mouse.move(x, y);
  await page.mouse.down();
  for (let i = 1; i <= moveCount; ++i) {
    const count = await page.evaluate(() => window.live.moves.length);
    await page.mouse.move(x + 3 * i, y);
    await page.waitForFunction((n) => window.live.moves.length > n && window.live.moves.at(-1).drawn > 0, count,
      { polling: 5, timeout: 60000 });
  }
  await page.mouse.up();
  await page.evaluate(() => window.live.idle());
  return page.evaluate((n) => window.live.moves.slice(-n), moveCount);
}

async function orbitFrames(page) {
  await page.mouse.move(40, 40);
  await page.mouse.down();
  const frames = [];
  for (let i = 1; i <= 10; ++i) {
    await page.mouse.move(40 + i * 6, 40 + i * 2);
    frames.push(await page.evaluate(() => window.live.renderNow()));
  }
  await page.mouse.up();
  return frames;
}

async function measure(size, browser) {
  const c = makeCase(size);
  const server = await startServer(simhost, [...c.args, '--record', path.join(scratch, `session-${size}.txt`)]);
  const page = await browser.context.newPage();
  const t0 = performance.now();
  await page.goto(server.url);
  await page.waitForFunction(() => window.live && window.live.readyAt > 0, null, { timeout: 120000, polling: 20 });
  const open = performance.now() - t0;
  for (const step of c.steps) await page.evaluate((s) => window.live.step(s), step);
  await page.evaluate(() => { window.live.timeMoves = true; });
  const moves = await drag(page);
  const orbit = await orbitFrames(page);
  const still = [];
  for (let i = 0; i < 3; ++i) still.push(await page.evaluate(() => window.live.renderNow()));
  await page.close();
  await stopServer(server);
  return {
    size, faces: c.faces, open,
    sentToDrawn: median(moves.map((m) => m.drawn - m.sent)),
    sentToAnswer: median(moves.map((m) => m.answered - m.sent)),
    worst: Math.max(...moves.map((m) => m.drawn - m.sent)),
    eventToDrawn: median(moves.map((m) => m.drawn - m.event)),
    orbit: median(orbit), still: median(still),
  };
}

const browser = await launchBrowser(path.join(scratch, 'profile'), { allowed: () => true,
                                                                     viewport: { width: 1280, height: 800 } });
console.log('| Mesh | Faces | Open (ms) | Move sent to frame drawn (ms, median) | of which the answer (ms) | worst (ms) | Pointer event to frame (ms) | Orbit frame (ms) | Still frame (ms) |');
console.log('|---|---|---|---|---|---|---|---|---|');
try {
  for (const size of sizes) {
    const r = await measure(size, browser);
    console.log(`| ${r.size} | ${r.faces} | ${round(r.open)} | ${round(r.sentToDrawn)} | ${round(r.sentToAnswer)} | ${round(r.worst)} | ${round(r.eventToDrawn)} | ${round(r.orbit)} | ${round(r.still)} |`);
  }
} finally {
  await browser.context.close();
  rmSync(scratch, { recursive: true, force: true });
}
