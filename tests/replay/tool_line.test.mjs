// The tool's line on the replay page where it leaves the view plane (it
// runs 50 units past each line point, through the camera on small meshes):
// drawn in the first view and in the Z view, and labels that would cover
// one another moved apart.
//
// Environment: SIMHOST, REPLAY_NODE_MODULES, CHROMIUM (as the replay test);
// BUNNY_OBJ for another copy of glmark2-data's bunny.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { launchBrowser, pageRequire } from './browser.mjs';
import { lineCases, linePoints, overlapping, overlayBetween } from './tool_line.mjs';

const { PNG } = pageRequire('pngjs');
const scratch = mkdtempSync(path.join(os.tmpdir(), 'replay-line-'));
let browser;

before(async () => {
  browser = await launchBrowser(path.join(scratch, 'profile'));
});

after(async () => {
  await browser?.context.close();
  rmSync(scratch, { recursive: true, force: true });
});

// The replay of the session's lines on the mesh (the built-in sample when none), opened.
async function openReplay(name, mesh, steps) {
  const session = path.join(scratch, name + '.txt');
  const html = path.join(scratch, name + '.html');
  writeFileSync(session, steps.join('\n') + '\n');
  execFileSync(process.env.SIMHOST, ['run', session, ...(mesh ? ['--mesh', mesh] : []), '--html', html, '-q']);
  const page = await browser.context.newPage();
  await page.goto('file://' + html);
  await page.waitForFunction(() => window.replay && window.replay.readyAt > 0, null, { timeout: 30000 });
  return page;
}

for (const c of lineCases(scratch)) {
  test(`${c.name}: the line is drawn in the first view and the Z view`, { skip: c.skip }, async () => {
    browser.problems.length = 0;
    const page = await openReplay(c.name.replace(/\W+/g, '-'), c.mesh, c.steps);
    await page.uncheck('#show-labels');  // their red borders are not the line
    for (const view of ['reset', 'z']) {
      await page.evaluate((v) => window.replay.setView(v), view);
      await page.evaluate(() => window.replay.renderNow());
      const image = PNG.sync.read(await page.screenshot());
      const ends = linePoints(await page.evaluate(() => window.replay.labels()));
      const [a, b] = await Promise.all(ends.map((p) => page.evaluate((q) => window.replay.project(q), p)));
      const { seen, count } = overlayBetween(image, a, b);
      assert.ok(count >= 10, `${view} view: the line points are drawn ${Math.hypot(a[0] - b[0], a[1] - b[1])} pixels apart`);
      assert.ok(seen >= count * 0.8, `${view} view: ${seen} of ${count} places between the line points show the line`);
    }
    assert.deepEqual(browser.problems, []);
    await page.close();
  });
}

test('labels that would cover one another are moved apart', async () => {
  // The line points lie side by side, closer on the screen than a label is wide.
  const page = await openReplay('side-by-side', null, ['primary 1', 'foreground 1', 'background 2', 'select layer 1',
    'activate', 'pick ctrl at 0 -3 0', 'pick ctrl at 4 -3 0', 'pick at 1 4 0']);
  for (const view of ['reset', 'z']) {
    await page.evaluate((v) => window.replay.setView(v), view);
    const boxes = await page.evaluate(() => window.replay.labelBoxes());
    assert.equal(boxes.length, 3, JSON.stringify(boxes));
    assert.equal(overlapping(boxes), null, `${view} view: ${JSON.stringify(boxes)}`);
  }
  await page.close();
});
