// `simhost serve` for the live page's test and benchmark: started on a
// port the system chooses, its address read from the line it prints.
import { spawn } from 'node:child_process';
import { launchBrowser } from '../replay/browser.mjs';

export function startServer(simhost, args) {
  const child = spawn(simhost, ['serve', '--port', '0', ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  let errors = '';
  child.stderr.on('data', (d) => { errors += d; });
  return new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      output += d;
      const url = output.match(/http:\/\/127\.0\.0\.1:(\d+)\/\?key=([0-9a-f]+)/);
      if (url) resolve({ child, url: url[0], origin: `http://127.0.0.1:${url[1]}`, port: Number(url[1]), key: url[2],
                         output: () => output, errors: () => errors });
    });
    child.on('exit', (code) => reject(new Error(`simhost serve ended (${code}) before it printed its address: ${errors}`)));
  });
}

// Stops the server and waits until it has ended.
export function stopServer(server) {
  if (!server || server.child.exitCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    server.child.on('exit', resolve);
    server.child.kill('SIGTERM');
  });
}

// Chromium with its profile in profileDir, allowed only the server's own
// pages, and its first page open on the server's address once the page has
// its state.
export async function openLivePage(server, profileDir) {
  const browser = await launchBrowser(profileDir, {
    allowed: (url) => url.startsWith(server.origin + '/') || url.startsWith('data:'),
    viewport: { width: 1200, height: 800 },
  });
  const page = browser.context.pages()[0] ?? await browser.context.newPage();
  await page.goto(server.url);
  await page.waitForFunction(() => window.live && window.live.readyAt > 0, null, { timeout: 20000 });
  return { browser, page };
}
