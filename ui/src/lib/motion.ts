// Durations for transitions, zero when the user asked the system for less motion.
export function reducedMotion(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
}

export function ms(duration: number): number {
  return reducedMotion() ? 0 : duration;
}
