// Which page this document shows: the palette in the "palette" view, the shell in the
// "shell" view, and outside both whatever the URL fragment names.
export type PageName = 'palette' | 'shell';

export function pageFor(label: string | null, hash: string): PageName {
  if (label === 'palette' || label === 'shell') return label;
  const fragment = hash.replace(/^#\/?/, '');
  return fragment.startsWith('palette') ? 'palette' : 'shell';
}
