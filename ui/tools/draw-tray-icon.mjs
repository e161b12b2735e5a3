// Draws the tray icon, the product mark (a rounded square with a K cut out of it) in the
// accent colour, which reads on light and dark panels alike, at 512 × 512 into the program's
// sources (src/desktop/icons/tray_icon.png, built into the program).
// Run: node tools/draw-tray-icon.mjs
import { launch } from './chromium.mjs';

const SIZE = 512;
const ACCENT = '#4f46e5';

const markup = `<!doctype html><html><body style="margin:0;background:transparent">
<svg xmlns="http://www.w3.org/2000/svg" width="${SIZE}" height="${SIZE}" viewBox="0 0 96 96">
  <defs>
    <mask id="k">
      <rect width="96" height="96" fill="#fff"/>
      <rect x="27" y="22" width="12" height="52" rx="3" fill="#000"/>
      <path d="M39 50 L60 22 H74 L51 50 Z" fill="#000"/>
      <path d="M44 47 L74 74 H59 L39 56 Z" fill="#000"/>
      <circle cx="70" cy="48" r="5" fill="#000"/>
    </mask>
  </defs>
  <rect x="2" y="2" width="92" height="92" rx="24" fill="${ACCENT}" mask="url(#k)"/>
</svg></body></html>`;

const browser = await launch();
const page = await browser.newPage({ viewport: { width: SIZE, height: SIZE } });
await page.setContent(markup);
await page.locator('svg').screenshot({
  path: new URL('../../src/desktop/icons/tray_icon.png', import.meta.url).pathname,
  omitBackground: true,
});
await browser.close();
