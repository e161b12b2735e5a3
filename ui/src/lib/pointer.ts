// Whether a pointer move over a list is the user's. WebKit also sends moves when the content
// changes under a pointer at rest (rows re-drawn, a window shown where the pointer happens to
// be), and those must not take the highlight from the keyboard's row. The first move seen
// after a reset only records where the pointer is.
export class PointerMoves {
  #last: { x: number; y: number } | null = null;

  moved(event: PointerEvent): boolean {
    const last = this.#last;
    this.#last = { x: event.screenX, y: event.screenY };
    return last !== null && (last.x !== event.screenX || last.y !== event.screenY);
  }

  reset(): void {
    this.#last = null;
  }
}
