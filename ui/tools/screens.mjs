// Screenshots of the pages in their main states, in both themes, against a stand-in bridge:
//   node tools/screens.mjs [output folder] [name filter]
// (after a build; needs Chromium: scripts/setup --ui-tools). The real program's screenshots
// come from scripts/ui-screens.
import { mkdirSync } from 'node:fs';
import { launch } from './chromium.mjs';
import { installFakeBridge } from './fake-bridge.js';
import { SCENES } from './scenes.mjs';
import { serve } from './serve.mjs';

const out = process.argv[2] ?? new URL('../../build/ui-screens', import.meta.url).pathname;
const filter = process.argv[3] ?? '';
mkdirSync(out, { recursive: true });
const server = await serve(new URL('../dist/', import.meta.url).pathname);
const base = `http://127.0.0.1:${server.address().port}/index.html`;
const browser = await launch();
for (const scene of SCENES.filter((s) => s.name.includes(filter))) {
  for (const theme of ['light', 'dark']) {
    const page = await browser.newPage({ viewport: scene.viewport, colorScheme: theme });
    page.on('pageerror', (error) => console.error(`${scene.name}: ${error.message}`));
    await page.addInitScript(installFakeBridge, {
      ...scene.bridge,
      answers: { ...scene.bridge.answers, __theme: theme },
    });
    await page.goto(base);
    await page.evaluate(() => document.fonts.ready);
    if (scene.act) await scene.act(page);
    await page.waitForTimeout(scene.wait ?? 500);
    const path = `${out}/${scene.name}-${theme}.png`;
    await page.screenshot({ path });
    console.log(path);
    await page.close();
  }
}
await browser.close();
server.close();
