// Live page benchmark: starts `simhost serve` on the sample and on grid
// meshes of growing size, opens the page in headless Chromium, picks the
// line and the object point, then drags the object point's handle with the
// left button, one pointer motion at a time (each waited for until its
// frame is drawn), and orbits the view. Per mesh it prints, side by side in
// one run: the time to open the page; the drag step from the pointer event
// to the frame that shows the server's answer, beside an orbit frame of the
// same mesh; the server's whole answer to a drag step beside the module's
// build in it, both measured in the server's process (its Server-Timing
// header), and the step played (the build, the host's calls around it and
// the change found); and the bytes of a drag step's answer per moving
// point; and where a drag step's time goes in the page (event to step
// sent, sent to answer, answer applied, frame rendered, frame finished on
// the graphics card).
//
//   node bench/live_page.mjs [--before OLD_BUILD_DIR] [BUILD_DIR] [FACES...]
//       (default build/native; sample 10000 100000 1000000)
//   MOVES=N: pointer motions per drag (20 by default)
//
// With --before, each mesh is measured with OLD_BUILD_DIR's simhost too
// (an older page that sends no server times shows "-" there).
// The grids: two of half the faces each (tests/replay/two_grids.mjs); every
// point of the first (the edited layer) moves.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { twoGrids } from '../tests/replay/two_grids.mjs';
import { launchBrowser } from '../tests/replay/browser.mjs';
import { startServer, stopServer } from '../tests/live/server.mjs';

const args = process.argv.slice(2);
const beforeAt = args.indexOf('--before');
const before = beforeAt >= 0 ? path.resolve(args.splice(beforeAt, 2)[1]) : null;
const build = path.resolve(args[0] ?? 'build/native');
process.env.REPLAY_NODE_MODULES ??= path.join(build, 'simhost/pages/node_modules');
const sizes = args.length > 1 ? args.slice(1) : ['sample', '10000', '100000', '1000000'];
const scratch = mkdtempSync(path.join(os.tmpdir(), 'live-bench-'));
const demoSteps = ['select layer 1', 'activate', 'pick ctrl at 0 -3 0', 'pick ctrl at 8 3 0', 'pick at 1 4 0'];
const moveCount = Number(process.env.MOVES ?? 20);

const median = (v) => (v.length ? [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)] : NaN);
const shown = (v, digits = 0) => (Number.isFinite(v) ? v.toFixed(digits) : '-');

function makeCase(size) {
  if (size === 'sample') return { args: [], steps: demoSteps, faces: 5, moving: 4 };
  const side = Math.max(1, Math.round(Math.sqrt(Number(size) / 2)));
  const c = twoGrids(scratch, `grid-${size}`, side, []);
  return { args: ['--mesh', c.mesh], steps: readFileSync(c.session, 'utf8').trim().split('\n'), faces: c.faces,
           moving: (side + 1) * (side + 1) };
}

// Drags handle 0 by motions of 3 pixels, each waited for until its frame is drawn.
async function drag(page) {
  const [x, y] = await page.evaluate(() => window.live.handleOnPage(0));
  await page.mouse.move(x, y);
  await page.mouse.down();
  for (let i = 1; i <= moveCount; ++i) {
    const count = await page.evaluate(() => window.live.moves.length);
    await page.mouse.move(x + 3 * i, y);
    await page.waitForFunction((n) => window.live.moves.length > n && window.live.moves.at(-1).drawn > 0, count,
      { polling: 5, timeout: 120000 });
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

// The bodies of the last `n` step answers, in bytes, as the browser received them.
const stepBytes = (page, n) => page.evaluate((k) => performance.getEntriesByType('resource')
  .filter((e) => e.name.endsWith('/api/step')).slice(-k).map((e) => e.encodedBodySize), n);

async function measure(c, buildDir, browser, name) {
  const simhost = path.join(buildDir, 'simhost/cli/simhost');
  const server = await startServer(simhost, [...c.args, '--record', path.join(scratch, `session-${name}-${Date.now()}.txt`)]);
  const page = await browser.context.newPage();
  const t0 = performance.now();
  await page.goto(server.url);
  await page.waitForFunction(() => window.live && window.live.readyAt > 0, null, { timeout: 300000, polling: 20 });
  const open = performance.now() - t0;
  const stages = await page.evaluate(() => window.live.openTimes ?? null);
  await page.evaluate(() => performance.setResourceTimingBufferSize(100000));
  for (const step of c.steps) await page.evaluate((s) => window.live.step(s), step);
  await page.evaluate(() => { window.live.timeMoves = true; });
  const moves = await drag(page);
  const bytes = await stepBytes(page, moves.length);
  const orbit = await orbitFrames(page);
  await page.close();
  await stopServer(server);
  const server_ = (key) => median(moves.map((m) => m.server?.[key]).filter(Number.isFinite));
  return {
    open, stages,
    step: median(moves.map((m) => m.drawn - m.event)),
    orbit: median(orbit),
    answer: server_('answer'),
    play: server_('play'),
    build: server_('build'),
    roundTrip: median(moves.map((m) => m.answered - m.sent)),
    eventToSent: median(moves.map((m) => m.sent - m.event)),
    applying: median(moves.map((m) => m.applied - m.answered)),
    rendering: median(moves.map((m) => m.rendered - m.applied)),
    gpu: median(moves.map((m) => m.drawn - m.rendered)),
    perPoint: median(bytes) / c.moving,
  };
}

const browser = await launchBrowser(path.join(scratch, 'profile'), { allowed: () => true,
                                                                     viewport: { width: 1280, height: 800 } });
console.log('| Mesh | Faces | simhost | Open (ms) | of which state, built, first frame (ms since load) | Drag step, event to frame (ms) | Orbit frame (ms) | Step / orbit (target <= 1.5) '
  + '| Server answer (ms) | Module\'s drag build (ms) | Answer / build (target <= 3) | Step played (ms) '
  + '| Answer bytes per moving point (target <= 32) | Event to step sent (ms) | Step sent to answer (ms) '
  + '| Answer applied (ms) | Frame rendered (ms) | Frame finished (ms) |');
console.log('|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|');
try {
  for (const size of sizes) {
    const c = makeCase(size);
    for (const [name, dir] of before ? [['before', before], ['after', build]] : [['this', build]]) {
      const r = await measure(c, dir, browser, name);
      const stages = r.stages ? [r.stages.state, r.stages.built, r.stages.frame].map((v) => shown(v)).join(', ') : '-';
      console.log(`| ${size} | ${c.faces} | ${name} | ${shown(r.open)} | ${stages} | ${shown(r.step, 1)} | ${shown(r.orbit, 1)} | `
        + `${shown(r.step / r.orbit, 2)} | ${shown(r.answer, 2)} | ${shown(r.build, 2)} | ${shown(r.answer / r.build, 2)} | `
        + `${shown(r.play, 2)} | `
        + `${shown(r.perPoint, 1)} | ${shown(r.eventToSent, 1)} | ${shown(r.roundTrip, 1)} | ${shown(r.applying, 1)} | `
        + `${shown(r.rendering, 1)} | ${shown(r.gpu, 1)} |`);
    }
  }
} finally {
  await browser.context.close();
  rmSync(scratch, { recursive: true, force: true });
}
