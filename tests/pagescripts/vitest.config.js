import { defineConfig } from 'vitest/config';

export default defineConfig({
  test: {
    include: ['*.test.js'],
    environment: 'node',
    // Polled expectations wait for the page's queued work, which a busy machine delays.
    expect: { poll: { timeout: 5000 } },
  },
});
