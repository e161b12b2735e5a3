// Headless Chromium for the tools in this folder (the system's own browser, which
// `scripts/setup --ui-tools` installs; CHROMIUM names another).
import { existsSync } from 'node:fs';
import { chromium } from 'playwright-core';

export const CHROMIUM = process.env.CHROMIUM ?? '/usr/bin/chromium';

export function launch() {
  if (!existsSync(CHROMIUM)) {
    console.error(`ui/tools: no Chromium at ${CHROMIUM}; scripts/setup --ui-tools installs it (or set CHROMIUM)`);
    process.exit(1);
  }
  return chromium.launch({
    executablePath: CHROMIUM,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
}
