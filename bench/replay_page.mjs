// Replay page benchmark: writes replays of grid meshes of growing size and
// step count with simhost, opens each in headless Chromium, and reports the
// file's size, the time until the first frame is on screen, the time of one
// frame while orbiting and while zooming with the wheel, and the time of a
// step change with its frame, by the step buttons and by dragging the slider.
//
//   node bench/replay_page.mjs [BUILD_DIR]     (default build/native)
//
// The mesh: two grids of half the faces each (tests/replay/two_grids.mjs);
// the session picks the line and the object point, then drags in
// single-step drags up to the step count.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { twoGrids } from '../tests/replay/two_grids.mjs';

const build = path.resolve(process.argv[2] ?? 'build/native');
const simhost = path.join(build, 'simhost/cli/simhost');
const require = createRequire(path.join(build, 'simhost/pages/node_modules/index.js'));
const { chromium } = require('playwright-core');
const scratch = mkdtempSync(path.join(os.tmpdir(), 'replay-bench-'));

function makeCase(faces, steps) {
  const side = Math.max(1, Math.round(Math.sqrt(faces / 2)));
  const drags = Array(Math.max(0, steps - 8)).fill('drag right 0.05 0.01 0 steps 1');
  return twoGrids(scratch, `grid-${faces}-${steps}`, side, drags);
}

const median = (values) => { const v = [...values].sort((a, b) => a - b); return v[Math.floor(v.length / 2)]; };

const context = await chromium.launchPersistentContext(path.join(scratch, 'profile'), {
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  viewport: { width: 1280, height: 800 },
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
         '--disable-component-update', '--disable-sync', '--enable-unsafe-swiftshader'],
});

async function measure(faces, steps) {
  const c = makeCase(faces, steps);
  const html = path.join(scratch, `replay-${faces}-${steps}.html`);
  const t0 = performance.now();
  execFileSync(simhost, ['run', c.session, '--mesh', c.mesh, '--html', html], { stdio: 'ignore' });
  const write = performance.now() - t0;
  const bytes = statSync(html).size;
  const loads = [];
  let page = null;
  for (let i = 0; i < 3; ++i) {
    await page?.close();
    page = await context.newPage();
    await page.goto('file://' + html);
    await page.waitForFunction(() => window.replay && window.replay.readyAt > 0, null, { timeout: 60000, polling: 20 });
    loads.push(await page.evaluate(() => window.replay.readyAt));
  }
  // Orbit: pointer moves with the left button down, each followed by a frame.
  await page.mouse.move(400, 400);
  await page.mouse.down();
  const frames = [];
  for (let i = 1; i <= 30; ++i) {
    await page.mouse.move(400 + i * 6, 400 + i * 2);
    frames.push(await page.evaluate(() => window.replay.renderNow()));
  }
  await page.mouse.up();
  // Zoom: wheel notches, each followed by a frame.
  const zooms = [];
  for (let i = 0; i < 10; ++i) {
    await page.mouse.wheel(0, i % 2 ? 40 : -40);
    zooms.push(await page.evaluate(() => window.replay.renderNow()));
  }
  await page.waitForTimeout(1000);  // the wheel still again: full frames
  // Stepping, by the step buttons (each step drawn in full) and by dragging
  // the slider (each step drawn as while the view moves), from the first
  // step to the last in 20 stops.
  const stepping = (bySlider) => page.evaluate((slide) => {
    const slider = document.getElementById('slider');
    const times = [];
    for (let s = 0; s <= window.replay.stepCount; s += Math.max(1, Math.floor(window.replay.stepCount / 20))) {
      const t = performance.now();
      if (slide) {
        slider.value = String(s);
        slider.dispatchEvent(new Event('input'));
      } else {
        window.replay.setStep(s);
      }
      window.replay.renderNow();
      times.push(performance.now() - t);
    }
    if (slide) slider.dispatchEvent(new Event('change'));
    times.sort((a, b) => a - b);
    return times[Math.floor(times.length / 2)];
  }, bySlider);
  const step = await stepping(false);
  const scrub = await stepping(true);
  await page.close();
  return { faces: c.faces, points: c.points, steps, bytes, write, load: median(loads), frame: median(frames), zoom: median(zooms), step, scrub };
}

const cases = process.env.CASES ? process.env.CASES.split(",").map((c) => c.split(":").map(Number))
  : [[1e3, 100], [1e4, 100], [1e5, 100], [1e4, 10], [1e4, 1000]];
console.log('| faces | points | steps | file (bytes) | simhost run (ms) | open to first frame (ms) | orbit frame (ms) | zoom frame (ms) | step by button (ms) | step by slider drag (ms) |');
console.log('|---|---|---|---|---|---|---|---|---|---|');
for (const [faces, steps] of cases) {
  const r = await measure(faces, steps);
  console.log(`| ${r.faces} | ${r.points} | ${r.steps} | ${r.bytes} | ${r.write.toFixed(0)} | ${r.load.toFixed(0)} | ${r.frame.toFixed(1)} | ${r.zoom.toFixed(1)} | ${r.step.toFixed(1)} | ${r.scrub.toFixed(1)} |`);
}
await context.close();
rmSync(scratch, { recursive: true, force: true });
