// Bundles the replay viewer with its 3D library into the page and writes
// the page as a C++ source: two character arrays around the data.
//   node build.mjs NODE_MODULES_DIR OUTPUT.cpp
import { createRequire } from 'node:module';
import { readFileSync, writeFileSync, existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const [nodeModules, output] = process.argv.slice(2);
if (!nodeModules || !output) {
  console.error('usage: node build.mjs NODE_MODULES_DIR OUTPUT.cpp');
  process.exit(2);
}
const require = createRequire(path.join(path.resolve(nodeModules), 'index.js'));
const esbuild = require('esbuild');

const bundle = esbuild.buildSync({
  entryPoints: [path.join(here, 'replay.js')],
  bundle: true,
  minify: true,
  format: 'iife',
  target: 'es2020',
  write: false,
  nodePaths: [path.resolve(nodeModules)],
  logLevel: 'warning',
}).outputFiles[0].text;

// The viewer sits inside a script element, the data in another.
if (/<\/script/i.test(bundle) || bundle.includes('@DATA@')) {
  console.error('build.mjs: the bundle holds text that would end its script element');
  process.exit(1);
}
const page = readFileSync(path.join(here, 'page.html'), 'utf8').replace('@VIEWER@', () => bundle);
const [head, tail] = page.split('@DATA@');

// A C string literal of the text, in lines of about 100 characters; bytes
// other than printable ASCII as three-digit octal escapes.
function literal(text) {
  const bytes = Buffer.from(text, 'utf8');
  const lines = [];
  let line = '';
  for (const b of bytes) {
    if (b === 0x5c) line += '\\\\';
    else if (b === 0x22) line += '\\"';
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

const source = `// Made by simhost/cli/replay_page/build.mjs from page.html and replay.js; do not edit.
#include "simhost/cli/replay_page.h"

namespace simhost::cli {

const char kReplayPageHead[] =
${literal(head)};

const char kReplayPageTail[] =
${literal(tail)};

}  // namespace simhost::cli
`;
if (!existsSync(output) || readFileSync(output, 'utf8') !== source) writeFileSync(output, source);
console.log(`replay page: ${Buffer.byteLength(head) + Buffer.byteLength(tail)} bytes, of which the viewer ${Buffer.byteLength(bundle)}`);
