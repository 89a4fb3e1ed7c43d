// Bundles the pages' viewers with their 3D library and writes each page as
// a C++ source: the replay as two character arrays around its data, the
// live page of `simhost serve` as its HTML and its script.
//   node build.mjs NODE_MODULES_DIR REPLAY_OUTPUT.cpp [LIVE_OUTPUT.cpp]
import { createRequire } from 'node:module';
import { readFileSync, writeFileSync, existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const [nodeModules, replayOutput, liveOutput] = process.argv.slice(2);
if (!nodeModules || !replayOutput) {
  console.error('usage: node build.mjs NODE_MODULES_DIR REPLAY_OUTPUT.cpp [LIVE_OUTPUT.cpp]');
  process.exit(2);
}
const require = createRequire(path.join(path.resolve(nodeModules), 'index.js'));
const esbuild = require('esbuild');

// The style both pages share, in place of @VIEWER_STYLE@, and their view
// buttons, in place of @VIEW_BUTTONS@ (its comment left out).
const style = readFileSync(path.join(here, 'viewer/viewer.css'), 'utf8').trimEnd();
const viewButtons = readFileSync(path.join(here, 'viewer/view_buttons.html'), 'utf8')
  .replace(/^<!--[\s\S]*?-->\n/, '').trimEnd();

// The page's HTML with its script bundled in, in place of @VIEWER@, or
// (`scriptPath`) loaded from that path, the bundle then given apart.
function page(html, entry, scriptPath = null) {
  const bundle = esbuild.buildSync({
    entryPoints: [path.join(here, entry)],
    bundle: true,
    minify: true,
    format: 'iife',
    target: 'es2020',
    write: false,
    nodePaths: [path.resolve(nodeModules)],
    logLevel: 'warning',
  }).outputFiles[0].text;
  // The viewer sits inside a script element, the replay's data in another.
  if (/<\/script/i.test(bundle) || bundle.includes('@DATA@')) {
    console.error(`build.mjs: the bundle of ${entry} holds text that would end its script element`);
    process.exit(1);
  }
  const text = readFileSync(path.join(here, html), 'utf8').replace('@VIEWER_STYLE@', () => style)
    .replace('@VIEW_BUTTONS@', () => viewButtons);
  if (scriptPath) return { text: text.replace('<script>@VIEWER@</script>', `<script src="${scriptPath}"></script>`), bundle };
  return { text: text.replace('@VIEWER@', () => bundle), viewerBytes: Buffer.byteLength(bundle) };
}

// A C string literal of the text, in lines of about 100 characters; bytes
// other than printable ASCII as three-digit octal escapes, and every "?"
// escaped so that no "??" pair is read as a trigraph.
function literal(text) {
  const bytes = Buffer.from(text, 'utf8');
  const lines = [];
  let line = '';
  for (const b of bytes) {
    if (b === 0x5c) line += '\\\\';
    else if (b === 0x22) line += '\\"';
    else if (b === 0x3f) line += '\\?';
    else if (b >= 0x20 && b < 0x7f) line += String.fromCharCode(b);
    else line += '\\' + b.toString(8).padStart(3, '0');
    if (line.length >= 100 || b === 0x0a) {
      lines.push('    "' + line + '"');
      line = '';
    }
  }
  if (line.length > 0 || lines.length === 0) lines.push('    "' + line + '"');
  return lines.join('\n');
}

function write(output, source) {
  if (!existsSync(output) || readFileSync(output, 'utf8') !== source) writeFileSync(output, source);
}

const replay = page('page.html', 'replay.js');
const [head, tail] = replay.text.split('@DATA@');
write(replayOutput, `// Made by simhost/pages/build.mjs from page.html and replay.js; do not edit.
#include "simhost/outputs/replay_page.h"

namespace simhost::cli {

const char kReplayPageHead[] =
${literal(head)};

const char kReplayPageTail[] =
${literal(tail)};

}  // namespace simhost::cli
`);
console.log(`replay page: ${Buffer.byteLength(head) + Buffer.byteLength(tail)} bytes, of which the viewer ${replay.viewerBytes}`);

if (liveOutput) {
  // The live page's script comes apart from its HTML: the server's HTTP
  // library compresses HTML, which for the whole bundle took most of a
  // second before the page's first byte, and leaves the script as it is.
  const live = page('live_page.html', 'live.js', '/live.js');
  write(liveOutput, `// Made by simhost/pages/build.mjs from live_page.html and live.js; do not edit.
#include "simhost/serve/serve_page.h"

namespace simhost::cli {

namespace {

const char kLivePage[] =
${literal(live.text)};

const char kLiveScript[] =
${literal(live.bundle)};

}  // namespace

std::string_view livePageHtml()
{
    return {kLivePage, sizeof kLivePage - 1};
}

std::string_view livePageScript()
{
    return {kLiveScript, sizeof kLiveScript - 1};
}

}  // namespace simhost::cli
`);
  console.log(`live page: ${Buffer.byteLength(live.text)} bytes, and its script ${Buffer.byteLength(live.bundle)}`);
}
