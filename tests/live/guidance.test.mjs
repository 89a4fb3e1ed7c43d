// What the live page tells a new user on the built-in sample: the line
// under the view says what to do next at each stage of an edit, the panel
// opens with the tool, a click before the tool offers handles is recorded
// and transcribed as a pick, and a success looks unlike a refusal.
//
// Environment: SIMHOST, REPLAY_NODE_MODULES, CHROMIUM (as the live test).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { openLivePage, startServer, stopServer } from './server.mjs';

const scratch = mkdtempSync(path.join(os.tmpdir(), 'live-guidance-'));
const session = path.join(scratch, 'session.txt');
let server;
let browser;
let page;

before(async () => {
  server = await startServer(process.env.SIMHOST, ['--record', session, '--out-mesh', path.join(scratch, 'saved.obj')]);
  ({ browser, page } = await openLivePage(server, path.join(scratch, 'profile')));
});

after(async () => {
  await browser?.context.close();
  await stopServer(server);
  rmSync(scratch, { recursive: true, force: true });
});

const idle = () => page.evaluate(() => window.live.idle());
const recorded = () => readFileSync(session, 'utf8').split('\n').filter((l) => l.trim());
const guidance = () => page.textContent('#next');

async function click(point, { ctrl = false } = {}) {
  const [x, y] = await page.evaluate((p) => window.live.project(p), point);
  if (ctrl) await page.keyboard.down('Control');
  await page.mouse.click(x, y);
  if (ctrl) await page.keyboard.up('Control');
  await idle();
}

// The edit's stages in order: what the user does, and what the line under
// the view then says.
const stages = [
  { name: 'the page opens', act: async () => {}, next: /^Activate the tool/ },
  { name: 'Activate', act: async () => { await page.click('#activate'); await idle(); },
    next: /^Pick the line start: Ctrl \+ click a point of the mesh \(the tool then offers its handles\); then pick the object point/ },
  { name: 'Ctrl + click on a point', act: () => click([0, -3, 0], { ctrl: true }),
    next: /^Pick the line end: Ctrl \+ click another handle; then pick the object point: click a handle\.$/ },
  { name: 'Ctrl + click on a handle', act: () => click([8, 3, 0], { ctrl: true }),
    next: /^Pick the object point: click a handle\.$/ },
  { name: 'a click on a handle', act: () => click([1, 4, 0]), next: /^Move the points along the line: drag a handle/ },
  { name: 'Apply and continue', act: async () => { await page.click('#apply'); await idle(); },
    next: /^Pick the line start: Ctrl \+ click a point of the mesh/ },
];

test('the line under the view says what to do next at each stage of an edit', async () => {
  for (const stage of stages) {
    await stage.act();
    assert.match(await guidance(), stage.next, `after ${stage.name}`);
  }
  assert.deepEqual(browser.problems, []);
});

test('the panel opens with the tool, and a click before the handles is a pick', async () => {
  // The stages above activated the tool once and clicked the grid's corner
  // before it offered handles.
  // (The host's redraws after builds that drew nothing come between.)
  const lines = recorded().filter((l) => l !== 'redraw');
  const activate = lines.indexOf('activate');
  assert.deepEqual(lines.slice(activate, activate + 3), ['activate', 'panel', 'pick ctrl left at 0 -3 0'], lines.join(' | '));
  assert.ok(!lines.some((l) => /^(press|move)\b/.test(l)), lines.join(' | '));
  const transcript = await page.evaluate(() => window.live.transcript());
  assert.match(transcript, /\] pick ctrl left at 0 -3 0\n\s+Ctrl \+ left button on handle \d+ \(0, -3, 0\)/);
  const toggle = page.locator('#panel input[aria-label="Tavro mek"]');
  assert.equal(await toggle.evaluate((e) => e.indeterminate), false);
  assert.notEqual(await page.locator('#panel input[aria-label="Percent"]').inputValue(), '');
});

test('a success looks unlike a refusal', async () => {
  const look = () => page.evaluate(() => {
    const s = getComputedStyle(document.getElementById('status'));
    return [document.getElementById('status').textContent, s.color];
  });
  await page.click('#save');
  await page.waitForFunction(() => document.getElementById('status').textContent.includes('Written'));
  const [savedText, savedColour] = await look();
  await page.evaluate(() => window.live.step('pick sideways 3'));
  const [refusedText, refusedColour] = await look();
  assert.match(refusedText, /^pick sideways 3: /);
  assert.notEqual(savedColour, refusedColour, `"${savedText}" and "${refusedText}" both in ${savedColour}`);
});
