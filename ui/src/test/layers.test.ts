// The shared kit in src/lib/ sits under both pages: a module of it that imported from a page
// would drag that page into the other one's bundle and tie the two together.
import { describe, expect, it } from 'vitest';

const LIB_SOURCES = import.meta.glob('../lib/**/*.{ts,svelte}', { query: '?raw', import: 'default', eager: true });
const PAGE_FOLDERS = ['src/palette/', 'src/shell/'];

// Every module a source names: static imports, re-exports, side-effect and dynamic imports.
function importedSpecifiers(source: string): string[] {
  const forms = [
    /\bfrom\s*['"]([^'"]+)['"]/g,
    /\bimport\s*['"]([^'"]+)['"]/g,
    /\bimport\s*\(\s*['"]([^'"]+)['"]\s*\)/g,
  ];
  return forms.flatMap((form) => Array.from(source.matchAll(form), (match) => match[1]));
}

// The file a relative or root-absolute specifier names, from ui/; nothing for a package.
function resolve(file: string, specifier: string): string | undefined {
  if (specifier.startsWith('/')) return specifier.slice(1);
  if (!specifier.startsWith('./') && !specifier.startsWith('../')) return undefined;
  const parts = file.split('/').slice(0, -1);
  for (const part of specifier.split('/')) {
    if (part === '..') parts.pop();
    else if (part !== '.') parts.push(part);
  }
  return parts.join('/');
}

function pageImports(file: string, source: string): string[] {
  return importedSpecifiers(source).filter((specifier) => {
    const target = resolve(file, specifier);
    return target !== undefined && PAGE_FOLDERS.some((folder) => target.startsWith(folder));
  });
}

describe('the import scan', () => {
  it.each([
    ["import { thumbnailSize } from '../palette/logic';", ['../palette/logic']],
    ['import {\n  a,\n  b,\n} from "../shell/settings/logic";', ['../shell/settings/logic']],
    ["export { x } from '../palette/model.svelte';", ['../palette/model.svelte']],
    ["import '../shell/ShellApp.svelte';", ['../shell/ShellApp.svelte']],
    ["const page = await import('../palette/PalettePage.svelte');", ['../palette/PalettePage.svelte']],
    ["import x from '/src/palette/logic';", ['/src/palette/logic']],
    ["import x from './sub/../../shell/x';", ['./sub/../../shell/x']],
    // Imports within the kit, from elsewhere below the pages, and of packages.
    ["import { invoke } from './ipc';", []],
    ["import { flush } from '../test/bridge';", []],
    ["import { mount } from 'svelte';", []],
    ["import x from './palette/logic';", []],
  ])('finds the page imports of %j', (source, found) => {
    expect(pageImports('src/lib/module.ts', source)).toEqual(found);
  });
});

it('no module of src/lib imports from the palette or shell pages', () => {
  const files = Object.entries(LIB_SOURCES).map(([path, source]) => [
    path.replace(/^\.\.\//, 'src/'),
    source as string,
  ]);
  expect(files.length).toBeGreaterThan(0);
  const found = Object.fromEntries(
    files.map(([file, source]) => [file, pageImports(file, source)]).filter(([, imports]) => imports.length > 0),
  );
  expect(found).toEqual({});
});
