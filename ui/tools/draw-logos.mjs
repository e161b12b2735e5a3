// Draws the product logo, a rounded square with a K cut out of it, into public/logo/ in the
// dark (for light backgrounds) and the light variant.  Run: node tools/draw-logos.mjs
import { launch } from './chromium.mjs';

const SIZE = 128;

function markup(colour) {
  return `<!doctype html><html><body style="margin:0;background:transparent">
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
  <rect x="2" y="2" width="92" height="92" rx="24" fill="${colour}" mask="url(#k)"/>
</svg></body></html>`;
}

const browser = await launch();
const page = await browser.newPage({ viewport: { width: SIZE, height: SIZE } });
for (const [name, colour] of [
  ['kestrova_logo_black.png', '#18181b'],
  ['kestrova_logo_white.png', '#fafafa'],
]) {
  await page.setContent(markup(colour));
  await page.locator('svg').screenshot({ path: new URL(`../public/logo/${name}`, import.meta.url).pathname, omitBackground: true });
}
await browser.close();
