// The live page on meshes that are not flat: the tool's line drawn in the
// first view and the Z view where it leaves the view plane (on the sample
// with its line end raised, and on glmark2-data's bunny), and labels that
// would cover one another moved apart; and on a dense mesh, handles that
// leave the surface in sight.
//
// Environment: SIMHOST, REPLAY_NODE_MODULES, CHROMIUM (as the live test);
// BUNNY_OBJ for another copy of the bunny.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchBrowser, pageRequire } from '../replay/browser.mjs';
import { twoGrids } from '../replay/two_grids.mjs';
import { lineCases, linePoints, overlapping, overlayBetween } from '../replay/tool_line.mjs';
import { startServer, stopServer } from './server.mjs';

const { PNG } = pageRequire('pngjs');
const scratch = mkdtempSync(path.join(os.tmpdir(), 'live-real-'));
let browser;

before(async () => {
  browser = await launchBrowser(path.join(scratch, 'profile'), {
    allowed: (url) => url.startsWith('http://127.0.0.1:') || url.startsWith('data:'),
    viewport: { width: 1200, height: 800 },
  });
});

after(async () => {
  await browser?.context.close();
  rmSync(scratch, { recursive: true, force: true });
});

// simhost serve on the mesh (the built-in sample when none), its page open
// and the steps taken; `done()` closes both.
async function openLive(name, mesh, steps) {
  const server = await startServer(process.env.SIMHOST, [...(mesh ? ['--mesh', mesh] : []),
    '--record', path.join(scratch, name + '-session.txt')]);
  const page = await browser.context.newPage();
  await page.goto(server.url);
  await page.waitForFunction(() => window.live && window.live.readyAt > 0, null, { timeout: 30000 });
  for (const step of steps) {
    const answer = await page.evaluate((s) => window.live.step(s), step);
    assert.ok(answer && answer.ok, `${step}: ${JSON.stringify(answer)}`);
  }
  return { page, server, done: async () => { await page.close(); await stopServer(server); } };
}

for (const c of lineCases(scratch)) {
  test(`${c.name}: the line is drawn in the first view and the Z view`, { skip: c.skip }, async () => {
    browser.problems.length = 0;
    const { page, done } = await openLive(c.name.replace(/\W+/g, '-'), c.mesh, c.steps);
    await page.uncheck('#show-labels');  // their red borders are not the line
    for (const view of ['reset', 'z']) {
      await page.evaluate((v) => window.live.setView(v), view);
      await page.evaluate(() => window.live.renderNow());
      const image = PNG.sync.read(await page.screenshot());
      const ends = linePoints(await page.evaluate(() => window.live.labels()));
      const [a, b] = await Promise.all(ends.map((p) => page.evaluate((q) => window.live.project(q), p)));
      const { seen, count } = overlayBetween(image, a, b);
      assert.ok(count >= 10, `${view} view: the line points are drawn ${Math.hypot(a[0] - b[0], a[1] - b[1])} pixels apart`);
      assert.ok(seen >= count * 0.8, `${view} view: ${seen} of ${count} places between the line points show the line`);
    }
    assert.deepEqual(browser.problems, []);
    await done();
  });
}

test('labels that would cover one another are moved apart', async () => {
  // The line points lie side by side, closer on the screen than a label is wide.
  const { page, done } = await openLive('side-by-side', null, ['select layer 1', 'activate', 'pick ctrl at 0 -3 0',
    'pick ctrl at 4 -3 0', 'pick at 1 4 0']);
  for (const view of ['reset', 'z']) {
    await page.evaluate((v) => window.live.setView(v), view);
    const boxes = await page.evaluate(() => window.live.labelBoxes());
    assert.equal(boxes.length, 3, JSON.stringify(boxes));
    assert.equal(overlapping(boxes), null, `${view} view: ${JSON.stringify(boxes)}`);
  }
  await done();
});

// The pixels of the view in a screenshot: how many show the mesh (not the
// paper), and of those how many a handle's black covers.
async function viewPixels(page) {
  const image = PNG.sync.read(await page.screenshot());
  const rect = await page.evaluate(() => {
    const r = document.getElementById('view').getBoundingClientRect();
    return [r.left, r.top, r.right, r.bottom].map(Math.round);
  });
  const mesh = new Uint8Array(image.width * image.height);
  let shown = 0;
  let black = 0;
  for (let y = rect[1]; y < rect[3]; ++y) {
    for (let x = rect[0]; x < rect[2]; ++x) {
      const at = (y * image.width + x) * 4;
      const [r, g, b] = [image.data[at], image.data[at + 1], image.data[at + 2]];
      if (r > 250 && g > 250 && b > 250) continue;
      mesh[y * image.width + x] = 1;
      ++shown;
      if (Math.max(r, g, b) < 60) ++black;
    }
  }
  return { shown, black, mesh, image };
}

test('on a 10^5-face mesh the handles leave the surface in sight, and a click still takes the nearest', async () => {
  const grids = twoGrids(scratch, 'dense', 224, []);
  const { page, done } = await openLive('dense', grids.mesh, ['select layer 1', 'activate']);
  const away = async () => { await page.mouse.move(1190, 790); await page.evaluate(() => window.live.renderNow()); };
  await away();
  const before = await viewPixels(page);
  assert.ok(before.shown > 50000, `the mesh covers ${before.shown} pixels`);
  await page.evaluate(() => window.live.step('press left'));  // the tool's first press: it offers its handles
  const offered = await page.evaluate(() => window.live.state.handles.length);
  assert.equal(offered, grids.points);
  await away();
  const after = await viewPixels(page);
  assert.ok(after.black <= before.shown * 0.02, `handles cover ${after.black} of the mesh's ${before.shown} pixels`);
  // With the pointer on the mesh, the handles near it are drawn, and the
  // rest of the surface stays in sight.
  const h = Math.floor(grids.points / 4) + 100;
  const [x, y] = await page.evaluate((i) => window.live.handleOnPage(i), h);
  await page.mouse.move(x, y);
  await page.evaluate(() => window.live.renderNow());
  const near = await viewPixels(page);
  let blackNear = 0;
  for (let dy = -40; dy <= 40; ++dy) {
    for (let dx = -40; dx <= 40; ++dx) {
      const at = (Math.round(y + dy) * near.image.width + Math.round(x + dx)) * 4;
      if (Math.max(near.image.data[at], near.image.data[at + 1], near.image.data[at + 2]) < 60) ++blackNear;
    }
  }
  assert.ok(blackNear > 20, `${blackNear} handle pixels near the pointer`);
  assert.ok(near.black <= before.shown * 0.1, `handles cover ${near.black} of the mesh's ${before.shown} pixels`);
  // A Ctrl + click there picks the handle nearest to it on the screen.
  await page.keyboard.down('Control');
  await page.mouse.down();
  await page.mouse.up();
  await page.keyboard.up('Control');
  await page.evaluate(() => window.live.idle());
  const picked = Number((await page.evaluate(() => window.live.transcript())).match(/pick ctrl left (\d+)\n[^[]*$/)?.[1]);
  assert.ok(Number.isInteger(picked), await page.evaluate(() => window.live.transcript()));
  const [px, py] = await page.evaluate((i) => window.live.handleOnPage(i), picked);
  const nearest = await page.evaluate(([cx, cy]) => {
    let best = Infinity;
    const count = window.live.state.handles.length;
    for (let i = 0; i < count; ++i) {
      const [hx, hy] = window.live.handleOnPage(i);
      best = Math.min(best, Math.hypot(hx - cx, hy - cy));
    }
    return best;
  }, [Math.round(x), Math.round(y)]);
  assert.ok(Math.hypot(px - Math.round(x), py - Math.round(y)) <= nearest + 1e-9, `picked ${picked} at (${px}, ${py})`);
  await done();
});
