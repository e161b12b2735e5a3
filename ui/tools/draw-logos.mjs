// Draws the product logo, a rounded square with a K cut out of it, into public/logo/ in the
// dark (for light backgrounds) and the light variant, and the program's tray icon: the same
// mark in the accent colour, which reads on light and dark panels alike, at 512 × 512 into
// src/desktop/icons/ (built into the program).  Run: node tools/draw-logos.mjs
import { launch } from './chromium.mjs';

const SIZE = 128;
const TRAY_SIZE = 512;

function markup(colour, size) {
  return `<!doctype html><html><body style="margin:0;background:transparent">
<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="0 0 96 96">
  <defs>
    <mask id="k">
      <rect width="96" height="96" fill="#fff"/>
      <rect x="27" y="22" width="12" height="52" rx="3" fill="#000"/>
      <path d="M39 50 L60 22 H74 L51 50 Z" fill="#000"/>
      <path d="M44 47 L74 74 H59 L39 56 Z" fill="#000"/>
      <circle cx="70" cy="48" r="5" fill="#000"/>
    </mask>
  </defs>
  <rect x="2" y="2" width="92" height="92" rx="24" fill="${colour}" mask="url(#k)"/>
</svg></body></html>`;
}

const browser = await launch();
const page = await browser.newPage({ viewport: { width: TRAY_SIZE, height: TRAY_SIZE } });
for (const [path, colour, size] of [
  ['../public/logo/kestrova_logo_black.png', '#18181b', SIZE],
  ['../public/logo/kestrova_logo_white.png', '#fafafa', SIZE],
  ['../../src/desktop/icons/tray_icon.png', '#4f46e5', TRAY_SIZE],
]) {
  await page.setContent(markup(colour, size));
  await page.locator('svg').screenshot({ path: new URL(path, import.meta.url).pathname, omitBackground: true });
}
await browser.close();
