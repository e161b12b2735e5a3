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
  /* After the frame that shows the document as it is now has been drawn. */
  const afterFrame = (then) => requestAnimationFrame(() => requestAnimationFrame(then));

  /* In the field: the document has the focus and a text field is its active element, so typed
     keys go to the field. Marked each time the page comes into that state. */
  let inField = false;
  const checkFocus = () => {
    const field = document.activeElement;
    const inFieldNow = document.hasFocus() && !!field && field.matches('input, textarea');
    if (inFieldNow && !inField) mark('focused', 'at=' + now().toFixed(1));
    inField = inFieldNow;
  };
  addEventListener('focus', checkFocus, true);
  addEventListener('focusin', checkFocus, true);
  /* Losing the focus is settled only once the event is over. */
  addEventListener('blur', () => setTimeout(checkFocus), true);

  /* Results drawn: from the last key press to the frame with a row titled `expected` drawn,
     less the debounce the page waits on purpose; and from the moment the page shows that it
     searches ("Searching…", as it sends the search) to that frame. */
  let key = 0;
  let searching = 0;
  let drawn = false;
  addEventListener(
    'keydown',
    () => {
      key = now();
    },
    true,
  );
  const titled = () =>
    Array.from(document.querySelectorAll('[role=option] .title')).some(
      (title) => title.textContent.trim() === expected,
    );
  const watch = new MutationObserver(() => {
    if (key === 0 || drawn) return;
    if (searching === 0 && document.body.textContent.includes('Searching…')) searching = now();
    if (!titled()) return;
    drawn = true;
    watch.disconnect();
    afterFrame(() => {
      const at = now();
      mark('results', 'ms=' + (at - key - debounce).toFixed(1));
      if (searching > 0) mark('searched', 'ms=' + (at - searching).toFixed(1));
    });
  });
  watch.observe(document.documentElement, { childList: true, subtree: true, characterData: true });

  mark('armed', 'at=' + now().toFixed(1));
})();
