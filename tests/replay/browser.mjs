// Headless Chromium for the page tests: Debian's /usr/bin/chromium (or
// CHROMIUM) driven by playwright-core from the page's npm packages
// (REPLAY_NODE_MODULES), rendering WebGL on the processor; nothing is
// downloaded. `problems` collects console errors, page errors and every
// request that `allowed(url)` refuses (which is then aborted).
import { createRequire } from 'node:module';
import path from 'node:path';

export const pageRequire = (name) => createRequire(path.join(process.env.REPLAY_NODE_MODULES, 'index.js'))(name);

export async function launchBrowser(profile, { allowed = (url) => url.startsWith('file:'), viewport } = {}) {
  const { chromium } = pageRequire('playwright-core');
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    viewport: viewport ?? { width: 1100, height: 760 },
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--enable-unsafe-swiftshader'],
  });
  const problems = [];
  await context.route('**/*', (route) => {
    if (allowed(route.request().url())) return route.continue();
    problems.push('request: ' + route.request().url());
    return route.abort();
  });
  context.on('page', (page) => watch(page, problems));
  for (const page of context.pages()) watch(page, problems);
  return { context, problems };
}

function watch(page, problems) {
  page.on('console', (m) => { if (m.type() === 'error') problems.push('console: ' + m.text()); });
  page.on('pageerror', (e) => problems.push('page error: ' + e.message));
}

// Counts the pixels of `image` (a pngjs image) within `reach` of (x, y)
// for which `test(r, g, b)` holds.
export function pixelsNear(image, x, y, reach, test) {
  let count = 0;
  for (let dy = -reach; dy <= reach; ++dy) {
    for (let dx = -reach; dx <= reach; ++dx) {
      const px = Math.round(x + dx);
      const py = Math.round(y + dy);
      if (px < 0 || py < 0 || px >= image.width || py >= image.height) continue;
      const at = (py * image.width + px) * 4;
      if (test(image.data[at], image.data[at + 1], image.data[at + 2])) ++count;
    }
  }
  return count;
}

// The blue of the moving (or selected) points' dots.
export const isPointBlue = (r, g, b) => b > 150 && r < 80;
