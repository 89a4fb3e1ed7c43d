// The modeller's guide (guide/): each session does what the guide says of
// it, and the guide builds, from the current simhost, into one page that
// holds every picture and reaches for nothing outside itself.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { guideDir, makeGuide, pictures } from '../../guide/make_guide.mjs';

const simhost = process.env.SIMHOST;
const out = process.env.GUIDE_OUT;

function run(session, mesh) {
  const lines = execFileSync(simhost, ['run', `sessions/${session}`, '--mesh', mesh, '--json'],
    { cwd: guideDir, encoding: 'utf8' }).trim().split('\n').map((line) => JSON.parse(line));
  return { steps: lines.filter((l) => l.type === 'step'), end: lines.at(-1) };
}

function near(actual, expected, what) {
  assert.ok(actual.every((v, i) => Math.abs(v - expected[i]) < 1e-9),
    `${what}: (${actual}) is not (${expected})`);
}

// The square-and-grid line runs from (0, -3, 0) to (8, 3, 0): 10 units long,
// direction (0.8, 0.6, 0).
const along = (d) => [0.8 * d, -3 + 0.6 * d, 0];
const moves = (end) => new Map(end.moved.map((m) => [m.point, m]));

const cases = [
  {
    name: 'only the selected points of the edited layer move, along the line',
    session: 'selection.txt', mesh: 'strip-and-grid.obj',
    check({ end }) {
      assert.deepEqual([...moves(end).keys()].sort(), [3, 4, 5]);
      for (const m of end.moved) near(m.after, [m.before[0], m.before[1] + 1.5, m.before[2]], `point ${m.point}`);
    },
  },
  {
    name: '"Tavro mek" on lands the object point on the line and carries the square along',
    session: 'tavro-mek-on.txt', mesh: 'square-and-grid.obj',
    check({ end }) {
      const object = moves(end).get(0);
      near(object.after, along(8), 'the object point at Percent 0.8');
      const shift = object.after.map((v, i) => v - object.before[i]);
      for (const m of end.moved) near(m.after, m.before.map((v, i) => v + shift[i]), `point ${m.point}`);
    },
  },
  {
    name: '"Tavro mek" off slides the square parallel to the line, from Percent 0.5 to 0.8',
    session: 'tavro-mek-off.txt', mesh: 'square-and-grid.obj',
    check({ end }) {
      assert.equal(end.moved.length, 4);
      for (const m of end.moved) near(m.after, [m.before[0] + 2.4, m.before[1] + 1.8, m.before[2]], `point ${m.point}`);
    },
  },
  {
    name: 'Percent 50 puts the object point 50 line lengths from the line start',
    session: 'percent-50.txt', mesh: 'square-and-grid.obj',
    check({ steps, end }) {
      const panel = steps.at(-1).panel;
      assert.equal(Number(panel.Percent), 50);
      assert.equal(Number(panel.Distance_1), 500);
      near(moves(end).get(0).after, along(500), 'the object point');
    },
  },
  {
    name: 'a layer of two points: "3 points or more" as the tool starts, then no handle and no move',
    session: 'two-points.txt', mesh: 'pair-and-grid.obj',
    check({ steps, end }) {
      const start = steps.find((s) => s.step === 'activate');
      assert.deepEqual(start.messages, [['3 points or more', ' >> Please cancel plug-in']]);
      assert.equal(steps.at(-1).step, 'press');
      assert.equal(steps.at(-1).handles, 0);
      assert.deepEqual(end.moved, []);
    },
  },
];

for (const c of cases) {
  test(c.name, () => c.check(run(c.session, c.mesh)));
}

test('the guide is one page holding every picture, drawn by the current simhost', () => {
  rmSync(out, { recursive: true, force: true });
  const page = path.join(out, 'GUIDE.html');
  makeGuide(simhost, '9.8.7', page, path.join(out, 'pictures'));
  const html = readFileSync(page, 'utf8');

  assert.match(html, /<title>KR_Tavro_Mek 9\.8\.7: using the tool<\/title>/);
  assert.doesNotMatch(html, /@[A-Z_]+@/);
  const references = [...html.matchAll(/\b(?:src|href)="([^"]*)"/g)].map((m) => m[1]);
  const outside = references.filter((r) => !r.startsWith('data:') && !r.startsWith('#'));
  assert.deepEqual(outside, [], 'the page reaches for files or addresses outside itself');

  const embedded = references.filter((r) => r.startsWith('data:'));
  assert.equal(embedded.length, pictures.length);
  const picture = (name) => readFileSync(path.join(out, 'pictures', `${name}.png`));
  for (const { name } of pictures) {
    assert.equal(picture(name).subarray(0, 8).toString('hex'), '89504e470d0a1a0a', `${name}.png is no PNG`);
    assert.ok(embedded.includes(`data:image/png;base64,${picture(name).toString('base64')}`),
      `the page does not hold ${name}.png`);
  }
});
