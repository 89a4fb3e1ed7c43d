// The live page on meshes that are not flat: the tool's line drawn in the
// first view and the Z view where it leaves the view plane (on the sample
// with its line end raised, and on glmark2-data's bunny), and labels that
// would cover one another moved apart.
//
// Environment: SIMHOST, REPLAY_NODE_MODULES, CHROMIUM (as the live test);
// BUNNY_OBJ for another copy of the bunny.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchBrowser, pageRequire } from '../replay/browser.mjs';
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
