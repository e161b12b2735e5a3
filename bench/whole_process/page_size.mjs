// The JavaScript and CSS a local page loads, as built and as sent compressed: the files its
// index.html names, and the modules those import, with their gzip (level 9) and Brotli
// (quality 11, as the program embeds them) sizes, and the totals per kind.
//   node page_size.mjs DIST-FOLDER
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { brotliCompressSync, constants, gzipSync } from 'node:zlib';

const dist = process.argv[2];
if (!dist || !existsSync(join(dist, 'index.html'))) {
  console.error('usage: node page_size.mjs DIST-FOLDER (a built ui/dist holding index.html)');
  process.exit(2);
}

const named = (text, pattern) => Array.from(text.matchAll(pattern), (match) => match[1]);
const html = readFileSync(join(dist, 'index.html'), 'utf8');
const files = named(html, /(?:src|href)="\/?([^"?#]+\.(?:js|css))"/g);
// Modules import one another by relative names next to themselves.
for (let i = 0; i < files.length; i++) {
  if (!files[i].endsWith('.js')) continue;
  const folder = files[i].includes('/') ? files[i].slice(0, files[i].lastIndexOf('/') + 1) : '';
  for (const name of named(readFileSync(join(dist, files[i]), 'utf8'), /["']\.\/([\w.-]+\.js)["']/g)) {
    if (!files.includes(folder + name)) files.push(folder + name);
  }
}

const kib = (bytes) => (bytes / 1024).toFixed(1);
const totals = {};
console.log(`${'file'.padEnd(28)} ${'raw KiB'.padStart(9)} ${'gzip KiB'.padStart(9)} ${'brotli KiB'.padStart(11)}`);
for (const file of files) {
  const bytes = readFileSync(join(dist, file));
  const sizes = [
    bytes.length,
    gzipSync(bytes, { level: 9 }).length,
    brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length,
  ];
  const kind = file.endsWith('.js') ? 'JavaScript' : 'CSS';
  totals[kind] = (totals[kind] ?? [0, 0, 0]).map((total, i) => total + sizes[i]);
  console.log(
    `${file.padEnd(28)} ${kib(sizes[0]).padStart(9)} ${kib(sizes[1]).padStart(9)} ${kib(sizes[2]).padStart(11)}`,
  );
}
for (const [kind, sizes] of Object.entries(totals)) {
  console.log(
    `${(kind + ' in all').padEnd(28)} ${kib(sizes[0]).padStart(9)} ${kib(sizes[1]).padStart(9)} ${kib(sizes[2]).padStart(11)}`,
  );
}
