// Parses every input of the web-platform-tests URL data without a base, and a fixed set of
// generated inputs, with our parser (through url_dump) and with the reference
// implementation, and reports each difference.
// Usage: node compare.mjs <url_dump binary> <wpt-url data folder>

import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { URL } = require('whatwg-url');

const [dumpTool, dataDir] = process.argv.slice(2);
const fields = [
  'href',
  'origin',
  'protocol',
  'username',
  'password',
  'host',
  'hostname',
  'port',
  'pathname',
  'search',
  'hash',
];

// Inputs where the reference (IDNA tables of Unicode 16) and ICU (Unicode 15.0 in ICU 72)
// differ only by Unicode version; for these we check the data file's expectation instead.
// The two disagree only on code points new in Unicode 16, and no input of the data uses
// one, so the list is empty. Add an entry as [input, expected hostname or null].
const knownIdnaDifferences = new Map([]);

const urlData = JSON.parse(readFileSync(join(dataDir, 'urltestdata.json'), 'utf8'));
const toAscii = JSON.parse(readFileSync(join(dataDir, 'toascii.json'), 'utf8'));

// JavaScript strings may hold lone surrogates; the URL API sees them as U+FFFD.
const wellFormed = (text) => text.replace(/\p{Surrogate}/gu, '\uFFFD');
const cases = [];
for (const entry of urlData) {
  if (typeof entry === 'object') cases.push({ input: wellFormed(entry.input) });
}
for (const entry of toAscii) {
  if (typeof entry !== 'object') continue;
  const input = wellFormed(entry.input);
  cases.push({ input });
  // The way the toascii tests use each host: inside an https URL with a path.
  cases.push({ input: `https://${input}/x`, toAscii: entry });
}

// Beyond the data: URL-shaped text put together from pieces the parser treats specially,
// with a fixed seed so that every run checks the same inputs.
function generatedInputs(count) {
  const pieces = [
    'http',
    'file',
    ':',
    '://',
    ':/',
    ':\\\\',
    ':///',
    '//',
    '/',
    '\\',
    '@',
    ':@',
    'u:p@',
    '%40',
    'user',
    'example.com',
    'EXAMPLE.com.',
    '0x7f.1',
    '1.2.3',
    '08.1',
    '4294967296',
    '256.1',
    '[::1]',
    '[1:2::3.4.5.6]',
    '[::ffff:1.2.3.4]',
    '[1:0:0:2:0:0:0:3]',
    'xn--bcher-kva',
    'b\u00fccher',
    'fa\u00df.de',
    '\u0661\u0662',
    'a\u200db',
    '\u00ad',
    '\uff21',
    '%41',
    '%2e',
    '%2E.',
    '%zz',
    '%',
    ':80',
    ':443',
    ':65536',
    ':0',
    ':08',
    '.',
    '..',
    'a b',
    '\u00e9',
    '?',
    '#',
    "'",
    '"',
    '<',
    '>',
    '^',
    '`',
    '{',
    '|',
    'C:',
    'c|',
    '+',
    '&',
    '=',
    ' ',
    '\t',
    '\n',
    '\u0000',
    '\u001f',
    '\u007f',
    'localhost',
  ];
  const schemes = ['http', 'HTTPS', 'ws', 'wss', 'ftp', 'file', 'foo', 'kestrova', 'mailto', 'about', 'blob:https'];
  const separators = [':', '://', ':/', ':\\\\', ':///', '://u:p@', '://@', ':\\/'];
  let seed = 0x2545f491;
  const next = (n) => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return (seed >>> 8) % n;
  };
  const inputs = [];
  for (let i = 0; i < count; i++) {
    // Mostly a scheme and a separator first, so that most inputs get past the scheme.
    let text = next(8) === 0 ? '' : schemes[next(schemes.length)] + separators[next(separators.length)];
    const length = 1 + next(8);
    for (let j = 0; j < length; j++) text += pieces[next(pieces.length)];
    inputs.push(text);
  }
  return inputs;
}
for (const input of generatedInputs(20000)) cases.push({ input, generated: true });

const dir = mkdtempSync(join(tmpdir(), 'kestrova-wpt-'));
let lines;
try {
  const file = join(dir, 'inputs.json');
  writeFileSync(file, JSON.stringify(cases.map((c) => c.input)));
  lines = execFileSync(dumpTool, [file], { encoding: 'utf8', maxBuffer: 64 * 1024 * 1024 })
    .split('\n')
    .filter((l) => l.length > 0)
    .map((l) => JSON.parse(l));
} finally {
  rmSync(dir, { recursive: true, force: true });
}
if (lines.length !== cases.length) {
  console.error(`url_dump printed ${lines.length} results for ${cases.length} inputs`);
  process.exit(1);
}

function reference(input) {
  try {
    const url = new URL(input);
    return Object.fromEntries(fields.map((f) => [f, url[f]]));
  } catch {
    return { failure: true };
  }
}

function describe(r) {
  return r.failure ? 'failure' : JSON.stringify(Object.fromEntries(fields.map((f) => [f, r[f]])));
}

const failures = [];
cases.forEach((c, i) => {
  const ours = lines[i];
  if (!ours.failure && !ours.reparse_stable) {
    failures.push(`${JSON.stringify(c.input)}: serialising and parsing again changes the URL`);
  }
  if (knownIdnaDifferences.has(c.input)) {
    // Check against the data file's expectation rather than the reference.
    const expected = c.toAscii ? c.toAscii.output : knownIdnaDifferences.get(c.input);
    const got = ours.failure ? null : ours.hostname;
    if (got !== expected) {
      failures.push(
        `${JSON.stringify(c.input)}: hostname ${JSON.stringify(got)}, expected ${JSON.stringify(expected)}`,
      );
    }
    return;
  }
  const theirs = reference(c.input);
  const same =
    ours.failure || theirs.failure
      ? Boolean(ours.failure) === Boolean(theirs.failure)
      : fields.every((f) => ours[f] === theirs[f]);
  if (!same) {
    failures.push(`${JSON.stringify(c.input)}:\n  ours      ${describe(ours)}\n  reference ${describe(theirs)}`);
  }
});

for (const f of failures) console.error(f);
const generated = cases.filter((c, i) => c.generated && !lines[i].failure).length;
console.log(
  `${cases.length - failures.length} of ${cases.length} inputs agree; ` + `${generated} of the generated inputs parse`,
);
process.exit(failures.length === 0 ? 0 : 1);
