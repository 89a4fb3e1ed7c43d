// The live page of `simhost serve` in headless Chromium, on the built-in
// sample: the demo's edit done by hand with the mouse and the panel, then
// the recorded session replayed by `simhost run` to the same transcript
// and the same positions, bit for bit; a reload keeps the state; Save
// writes what `run --out-mesh` writes; another page on this machine cannot
// drive the server; and the page says when the server is gone.
//
// The same gestures run on the shipped DLL too (through qemu-i386 and under
// Wine): the session they record replays under simhost run of the Linux
// module to the same transcript and positions, bit for bit.
//
// Environment: SIMHOST, REPLAY_NODE_MODULES, CHROMIUM (as the replay test),
// LIVE_OUT (where the screenshot goes), LIVE_SERVE_ARGS (a JSON list of
// simhost serve's options that choose the module and its module host) and
// LIVE_NEEDS (a JSON list of files those need: every test is skipped,
// naming them, when one is missing).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { openLivePage, startServer, stopServer } from './server.mjs';

const simhost = process.env.SIMHOST;
const serveArgs = JSON.parse(process.env.LIVE_SERVE_ARGS ?? '[]');
const missing = JSON.parse(process.env.LIVE_NEEDS ?? '[]').filter((f) => !existsSync(f));
const skip = missing.length > 0 ? `not built: ${missing.join(', ')}` : false;
const liveTest = (name, body) => test(name, { skip }, body);
const scratch = mkdtempSync(path.join(os.tmpdir(), 'live-test-'));
const session = path.join(scratch, 'session.txt');
const saved = path.join(scratch, 'saved.obj');
let server;
let browser;
let page;

before(async () => {
  if (skip) return;
  server = await startServer(simhost, [...serveArgs, '--record', session, '--out-mesh', saved, '--tests-dir', scratch]);
  ({ browser, page } = await openLivePage(server, path.join(scratch, 'profile')));
});

after(async () => {
  await browser?.context.close();
  await stopServer(server);
  rmSync(scratch, { recursive: true, force: true });
});

const live = (f, arg) => page.evaluate(f, arg);
const idle = () => live(() => window.live.idle());
const float64s = (text) => new Float64Array(Uint8Array.from(Buffer.from(text, 'base64')).buffer);
const recorded = () => readFileSync(session, 'utf8').split('\n').filter((l) => l.trim());

// A click (or drag) of the mouse at a page position, with Ctrl or Shift held.
async function click([x, y], { button = 'left', ctrl = false, shift = false, by = null } = {}) {
  const keys = [ctrl && 'Control', shift && 'Shift'].filter(Boolean);
  for (const k of keys) await page.keyboard.down(k);
  await page.mouse.move(x, y);
  await page.mouse.down({ button });
  if (by) await page.mouse.move(x + by[0], y + by[1], { steps: 5 });
  await page.mouse.up({ button });
  for (const k of keys) await page.keyboard.up(k);
  await idle();
}
const whereDrawn = (point) => live((p) => window.live.project(p), point);
// The page position of the handle the tool offers at a model point.
async function handleAt(point) {
  const h = await live((p) => window.live.state.handles.findIndex((x) => x.position.every((v, a) => v === p[a])), point);
  assert.ok(h >= 0, `a handle at ${point}`);
  return live((i) => window.live.handleOnPage(i), h);
}
async function typeInto(label, value) {
  const field = page.locator(`#panel input[aria-label="${label}"]`);
  await field.fill(value);
  await field.press('Enter');
  await idle();
}

liveTest('the page opens on the server\'s state, with nothing from outside', async () => {
  assert.deepEqual(browser.problems, []);
  const state = await live(() => window.live.state);
  assert.equal(await live(() => window.live.transcript()), state.transcript.map((l) => l + '\n').join(''));
  assert.equal(await page.locator('#layers tr').count(), 1 + state.mesh.layers.length);
});

liveTest('points are selected by a click, a Shift + click and a Shift + box', async () => {
  const corners = [[1, 4, 0], [2, 4, 0], [2, 5, 0], [1, 5, 0]];
  await click(await whereDrawn(corners[0]));
  await click(await whereDrawn(corners[2]), { shift: true });
  let state = await live(() => window.live.state);
  assert.deepEqual(Array.from(Buffer.from(state.mesh.pointSelected, 'base64')).slice(0, 5), [1, 0, 1, 0, 0]);
  // A box around the square, from beyond one corner to beyond the opposite one.
  const [a, b] = await Promise.all([[0.8, 3.8, 0], [2.2, 5.2, 0]].map(whereDrawn));
  await click(a, { shift: true, by: [b[0] - a[0], b[1] - a[1]] });
  state = await live(() => window.live.state);
  assert.deepEqual(Array.from(Buffer.from(state.mesh.pointSelected, 'base64')), [1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0]);
  assert.deepEqual(recorded().slice(-4, -1), ['select none', 'select 0', 'select 2']);
  assert.match(recorded().at(-1), /^select( [0-3]){2,4}$/);
});

liveTest('the tool\'s message shows as a host shows it: two lines in a box, until OK', async () => {
  await page.check('#layers tr:nth-child(3) td:nth-child(3) input');  // layer 2 in the foreground too
  await idle();
  await page.click('#activate');
  await idle();
  assert.ok(await page.isVisible('#message'));
  const text = await page.textContent('#message-text');
  assert.equal(text.split('\n').length, 2, text);
  assert.ok(text.startsWith('Specify a singular FG layer'), text);
  await page.click('#message-ok');
  assert.ok(!(await page.isVisible('#message')));
  await page.uncheck('#layers tr:nth-child(3) td:nth-child(3) input');
  await idle();
});

liveTest('the demo\'s edit by hand replays under simhost run to the same transcript and positions', async () => {
  await page.click('#activate');
  await idle();
  // The line start: a click on the grid's corner before the tool offers
  // handles, a pick at that point; then the handles it offers are drawn,
  // and clicked where they are.
  await click(await whereDrawn([0, -3, 0]), { ctrl: true });
  await click(await handleAt([8, 3, 0]), { ctrl: true });
  await click(await handleAt([1, 4, 0]));
  const picked = (await live(() => window.live.state)).marks.map((m) => m.label + ' ' + m.centre.join(' '));
  assert.deepEqual(picked.slice(0, 2), ['line start 0 -3 0', 'line end 8 3 0']);
  const object = (await live(() => window.live.state)).handles[0].position;
  await click(await whereDrawn(object), { by: [60, 0] });
  await click(await whereDrawn((await live(() => window.live.state)).handles[0].position), { button: 'right', by: [30, -20] });
  await typeInto('Percent', '0.3');
  await typeInto('Position X', '5');
  await page.click('#panel input[aria-label="Tavro mek"]');
  await idle();
  await page.click('#apply');
  await idle();
  if (process.env.LIVE_OUT) {
    mkdirSync(process.env.LIVE_OUT, { recursive: true });
    writeFileSync(path.join(process.env.LIVE_OUT, 'live-after-edit.png'), await page.screenshot());
  }

  const lines = recorded();
  for (const word of [/^panel$/, /^pick ctrl left at 0 -3 0$/, /^pick ctrl left \d+$/, /^pick left \d+$/,
    /^press left$/, /^move left \S+ \S+ \S+ handle \d+$/, /^press right$/, /^move right \S+ \S+ \S+ handle \d+$/,
    /^type Percent 0.3$/, /^type "Position X" 5$/, /^type "Tavro mek" off$/, /^redraw$/, /^apply$/]) {
    assert.ok(lines.some((l) => word.test(l)), `the session holds ${word}: ${lines.join(' | ')}`);
  }
  const state = await live(() => window.live.state);
  const run = execFileSync(simhost, ['run', session], { encoding: 'utf8' }).split('\n');
  const first = run.findIndex((l) => l.startsWith('['));
  const last = run.findIndex((l) => /^(moved points|no point moved)/.test(l));
  assert.deepEqual(state.transcript, run.slice(first, last).filter((l, i, all) => i < all.length - 1 || l !== ''));
  const end = execFileSync(simhost, ['run', session, '--json'], { encoding: 'utf8' }).trim().split('\n')
    .map((l) => JSON.parse(l)).find((o) => o.type === 'end');
  const shown = float64s(state.mesh.points);
  assert.ok(end.moved.length === 4, JSON.stringify(end.moved));
  for (const m of end.moved) {
    assert.deepEqual(Array.from(shown.subarray(m.point * 3, m.point * 3 + 3)), m.after, `point ${m.point}`);
    const drawn = await live((p) => window.live.pointPosition(p), m.point);
    drawn.forEach((v, a) => assert.ok(Math.abs(v - m.after[a]) < 1e-5, `point ${m.point} drawn at ${drawn}`));
  }
  assert.deepEqual(browser.problems, []);
});

liveTest('Ctrl+Z undoes the last gestures, Ctrl+Shift+Z redoes them, to the same bits', async () => {
  const shown = (state) => ({ points: state.mesh.points, handles: state.handles, panel: state.panel, drawing: state.drawing });
  const edited = await live(() => window.live.state);
  await page.evaluate(() => document.activeElement?.blur());
  // The apply, then the toggle's click, which placed the points off the line.
  await page.keyboard.press('Control+z');
  await idle();
  await page.keyboard.press('Control+z');
  await idle();
  const undone = await live(() => window.live.state);
  assert.notEqual(undone.mesh.points, edited.mesh.points);
  assert.ok(recorded().includes('# undone: apply'), recorded().join(' | '));
  assert.ok(recorded().includes('# undone: type "Tavro mek" off'), recorded().join(' | '));
  const replayed = execFileSync(simhost, ['run', session, '--json'], { encoding: 'utf8' }).trim().split('\n')
    .map((l) => JSON.parse(l)).find((o) => o.type === 'end');
  const at = float64s(undone.mesh.points);
  for (const m of replayed.moved) assert.deepEqual(Array.from(at.subarray(m.point * 3, m.point * 3 + 3)), m.after);
  await page.keyboard.press('Control+Shift+z');
  await idle();
  await page.keyboard.press('Control+Shift+z');
  await idle();
  assert.deepEqual(shown(await live(() => window.live.state)), shown(edited));
});

liveTest('a reload shows the same state', async () => {
  const before = await live(() => window.live.state);
  const panel = await page.locator('#panel input[aria-label="Percent"]').inputValue();
  await page.reload();
  await page.waitForFunction(() => window.live && window.live.readyAt > 0, null, { timeout: 20000 });
  const after = await live(() => window.live.state);
  assert.deepEqual(after, before);
  assert.equal(await live(() => window.live.transcript()), before.transcript.map((l) => l + '\n').join(''));
  assert.equal(await page.locator('#panel input[aria-label="Percent"]').inputValue(), panel);
});

liveTest('Save writes the edited mesh as simhost run --out-mesh writes it', async () => {
  await page.click('#save');
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Written'));
  const byRun = path.join(scratch, 'by-run.obj');
  execFileSync(simhost, ['run', session, '--out-mesh', byRun, '-q']);
  assert.equal(readFileSync(saved, 'utf8'), readFileSync(byRun, 'utf8'));
});

liveTest('Save as test writes a recorded test that simhost run --expect passes', async () => {
  await page.click('#save-test');
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Test written'));
  const folder = path.join(scratch, 'session');
  assert.equal(readFileSync(path.join(folder, 'session.txt'), 'utf8'), readFileSync(session, 'utf8'));
  execFileSync(simhost, ['run', path.join(folder, 'session.txt'), '--mesh', path.join(folder, 'sample.obj'),
    '--expect', path.join(folder, 'expected.json'), '-q']);
});

liveTest('a malformed step is refused and the next one runs; other pages cannot drive the server', async () => {
  const steps = (await live(() => window.live.state)).steps;
  const answer = await live(async () => {
    const r = await fetch('/api/step', { method: 'POST', body: '{"step": "pick sideways 3"}' });
    return [r.status, (await r.json()).error];
  });
  assert.equal(answer[0], 400);
  assert.match(answer[1], /.+/);
  // A page served from another port of this machine: the browser sends the
  // server's cookie with its request (same site), the server refuses it
  // for its origin, and gives no answer the page could read.
  const other = http.createServer((req, res) => {
    res.setHeader('Content-Type', 'text/html');
    res.end('<!DOCTYPE html><title>other</title>');
  });
  await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
  const foreign = await browser.context.newPage();
  await browser.context.route(`http://127.0.0.1:${other.address().port}/**`, (route) => route.continue());
  await foreign.goto(`http://127.0.0.1:${other.address().port}/`);
  const outcomes = await foreign.evaluate(async (target) => {
    const tries = [
      fetch(target + '/api/step', { method: 'POST', mode: 'no-cors', credentials: 'include', body: '{"step":"release"}' }),
      fetch(target + '/api/step', { method: 'POST', credentials: 'include', headers: { 'Content-Type': 'application/json' },
                                    body: '{"step":"release"}' }),
      fetch(target + '/api/state', { credentials: 'include' }),
    ];
    return Promise.all(tries.map((t) => t.then((r) => r.type + ' ' + r.status, (e) => 'refused: ' + e.name)));
  }, server.origin);
  await foreign.close();
  other.close();
  assert.deepEqual(outcomes, ['opaque 0', 'refused: TypeError', 'refused: TypeError']);
  // The server ran none of them, and still takes the page's steps.
  assert.equal((await live(() => window.live.state)).steps, steps);
  await live(() => window.live.step('redraw'));
  assert.equal((await live(() => window.live.state)).steps, steps + 1);
  browser.problems.length = 0;
});

// A browser sends a site's cookies to every port of it: a second server
// opened in the same browser keeps a cookie of its own, and both pages go
// on working.
liveTest('two servers opened in one browser each keep their page', async () => {
  const second = await startServer(simhost, [...serveArgs, '--record', path.join(scratch, 'second-session.txt')]);
  await browser.context.route(`${second.origin}/**`, (route) => route.continue());
  const other = await browser.context.newPage();
  try {
    await other.goto(second.url);
    await other.waitForFunction(() => window.live && window.live.readyAt > 0, null, { timeout: 20000 });
    const steps = (await live(() => window.live.state)).steps;
    const otherSteps = await other.evaluate(() => window.live.state.steps);
    await live(() => window.live.step('redraw'));
    const activated = await other.evaluate(() => window.live.step('activate'));
    assert.equal((await live(() => window.live.state)).steps, steps + 1);
    // The second server took the step from its own page (a refused one
    // answers null); the page then asks for the redraw a host makes after
    // a build, so its count is read once the page is idle.
    assert.equal(activated?.ok, true);
    await other.evaluate(() => window.live.idle());
    assert.ok(await other.evaluate(() => window.live.state.steps) > otherSteps);
    // Each server's answers to its own page, read back: both are 200.
    const statuses = await Promise.all([page, other].map((p) => p.evaluate(async () => (await fetch('/api/state')).status)));
    assert.deepEqual(statuses, [200, 200]);
    assert.deepEqual(browser.problems, []);
  } finally {
    await other.close();
    await stopServer(second);
  }
});

liveTest('the page says when the server is gone', async () => {
  await stopServer(server);
  await page.waitForFunction(() => document.body.classList.contains('gone'), null, { timeout: 10000 });
  assert.ok(await page.isVisible('#gone'));
});
