/* Marks for the palette rows of bench/whole_process.sh, run in a palette's page (put into the
   floor's field page, or evaluated in the shell's palette view): each mark is a request to the
   workspace, which logs it for the probe. Block comments only: the script travels as one
   line. The bench fills in __WORKSPACE__, __EXPECTED__ and __DEBOUNCE_MS__. */
(() => {
  const workspace = '__WORKSPACE__';
  const expected = '__EXPECTED__';
  const debounce = __DEBOUNCE_MS__;
  const now = () => performance.timeOrigin + performance.now();
  const mark = (name, query) => {
    fetch(workspace + '/__bench/' + name + '?' + query, { mode: 'no-cors' }).catch(() => {});
  };

  /* Shown and focused: the document has the focus and a text field is its active element,
     so typed keys go to the field. */
  let focused = false;
  const checkFocus = () => {
    const field = document.activeElement;
    if (focused || !document.hasFocus() || !field || !field.matches('input, textarea')) return;
    focused = true;
    mark('focused', 'at=' + now().toFixed(1));
  };
  addEventListener('focus', checkFocus, true);
  addEventListener('focusin', checkFocus, true);

  /* Results drawn: from the last key press to the frame after a row titled `expected` is in
     the document, less the search's debounce, which the page waits on purpose. */
  let key = 0;
  let drawn = false;
  addEventListener('keydown', () => { key = now(); }, true);
  const titled = () => Array.from(document.querySelectorAll('[role=option] .title'))
    .some((title) => title.textContent.trim() === expected);
  const watch = new MutationObserver(() => {
    if (drawn || key === 0 || !titled()) return;
    drawn = true;
    watch.disconnect();
    requestAnimationFrame(() => setTimeout(() => mark('results', 'ms=' + (now() - key - debounce).toFixed(1))));
  });
  watch.observe(document.documentElement, { childList: true, subtree: true, characterData: true });

  mark('armed', 'at=' + now().toFixed(1));
})();
