// Prints each file of dist/ with its size and its Brotli size (the program embeds the pages
// Brotli-compressed at the highest quality), and the totals.  Run after a build.
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

const root = new URL('../dist/', import.meta.url).pathname;

function files(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? files(path) : [path];
  });
}

let raw = 0;
let packed = 0;
for (const path of files(root).sort()) {
  const bytes = readFileSync(path);
  const size = brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
  raw += bytes.length;
  packed += size;
  console.log(`${relative(root, path).padEnd(56)} ${String(bytes.length).padStart(8)} ${String(size).padStart(8)}`);
}
console.log(`${'total'.padEnd(56)} ${String(raw).padStart(8)} ${String(packed).padStart(8)}`);
