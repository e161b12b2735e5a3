// What of a local page a user cannot bring into view: an element that lies outside what its
// nearest clipping ancestor can show (that ancestor is checked the same way in turn). A scroller
// shows its whole scroll range down, from its top at scroll position 0 to its scroll height;
// across, and anywhere in what else clips, only its own box (no page scrolls sideways). Content
// that overflows a scroller's start (as when the scroller centres it) lies above that top and
// can never be scrolled to.

#pragma once

#include <string>

namespace kestrova::e2e {

// A page expression: for each such element inside none of the others, "element [top,bottom] in
// ancestor [0,end]" (or "across" with its left and right), in the page's pixels.
inline const std::string UNREACHABLE_ELEMENTS =
    "(() => {"
    " const name = (e) => e.tagName.toLowerCase() + (e.id ? '#' + e.id : '') +"
    "  (typeof e.className === 'string' && e.className.trim()"
    "   ? '.' + e.className.trim().split(/\\s+/).join('.') : '');"
    " const scrolls = (v) => v === 'auto' || v === 'scroll';"
    " const clips = (a) => {"
    "  const s = getComputedStyle(a);"
    "  return s.overflowX !== 'visible' || s.overflowY !== 'visible';"
    " };"
    " const cut = new Set();"
    " const found = [];"
    " for (const e of document.querySelectorAll('body *')) {"
    "  if (cut.has(e.parentElement)) { cut.add(e); continue; }"
    "  const r = e.getBoundingClientRect();"
    "  if (r.width < 1 || r.height < 1) continue;"
    "  let a = e.parentElement;"
    "  if (getComputedStyle(e).position === 'fixed') a = document.body;"
    "  while (a !== document.body && !clips(a)) a = a.parentElement;"
    "  const s = getComputedStyle(a);"
    "  const box = a.getBoundingClientRect();"
    "  const top = r.top - box.top - a.clientTop + a.scrollTop;"
    "  const left = r.left - box.left - a.clientLeft + a.scrollLeft;"
    "  const height = scrolls(s.overflowY) ? a.scrollHeight : a.clientHeight;"
    "  const width = a.clientWidth;"
    "  const span = (from, size, end) => '[' + Math.round(from) + ',' + Math.round(from + size) + '] in ' + name(a) +"
    "   ' [0,' + end + ']';"
    "  let why = '';"
    "  if (top < -0.5 || top + r.height > height + 0.5) why = span(top, r.height, height);"
    "  else if (left < -0.5 || left + r.width > width + 0.5) why = 'across ' + span(left, r.width, width);"
    "  if (why) { cut.add(e); found.push(name(e) + ' ' + why); }"
    " }"
    " return found;"
    "})()";

}  // namespace kestrova::e2e
