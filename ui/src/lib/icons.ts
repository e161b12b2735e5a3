// The page's glyphs, from the Phosphor set: only the ones the pages draw are bundled.
const REGULAR = import.meta.glob(
  '../../node_modules/@phosphor-icons/core/assets/regular/{arrow-counter-clockwise,arrow-left,arrow-right,arrow-square-out,bank,bell,bookmark,briefcase,browser,bug,buildings,calendar,caret-up-down,cards,chart-bar,chart-line-up,check,check-square,circle-notch,clock,code,coffee,columns,cube,database,download-simple,file,fire,flag,flask,folder,git-branch,globe,handshake,heart,image,kanban,layout,leaf,lightbulb,lightning,link,list-checks,lock-simple,magnifying-glass,megaphone,note,package,paint-brush,palette,pen-nib,plus,robot,rocket,rows,shopping-cart,sliders-horizontal,sparkle,squares-four,stack,star,tag,target,terminal,tray,trophy,user,users,warning,x}.svg',
  { query: '?raw', import: 'default', eager: true },
) as Record<string, string>;

const FILL = import.meta.glob(
  '../../node_modules/@phosphor-icons/core/assets/fill/{globe,lightning,sliders-horizontal,star}-fill.svg',
  { query: '?raw', import: 'default', eager: true },
) as Record<string, string>;

const DUOTONE = import.meta.glob(
  '../../node_modules/@phosphor-icons/core/assets/duotone/{circle,circle-half,eye,check-circle,x-circle}-duotone.svg',
  { query: '?raw', import: 'default', eager: true },
) as Record<string, string>;

export type Weight = 'regular' | 'fill' | 'duotone';

// Keyed by the glyph's name without the weight suffix the other weights' files carry.
function byName(files: Record<string, string>, suffix = ''): Map<string, string> {
  const out = new Map<string, string>();
  for (const [path, svg] of Object.entries(files)) {
    const name = path.slice(path.lastIndexOf('/') + 1, -`${suffix}.svg`.length);
    // Sized by the surrounding box; hidden from assistive technology.
    out.set(name, svg.replace('<svg ', '<svg width="100%" height="100%" aria-hidden="true" focusable="false" '));
  }
  return out;
}

const SETS: Record<Weight, Map<string, string>> = {
  regular: byName(REGULAR),
  fill: byName(FILL, '-fill'),
  duotone: byName(DUOTONE, '-duotone'),
};

export function iconSvg(name: string, weight: Weight = 'regular'): string {
  return SETS[weight].get(name) ?? SETS.regular.get(name) ?? '';
}

// The 48 board icon names; any other name is drawn as Kanban.
export const BOARD_ICONS = [
  'Kanban',
  'SquaresFour',
  'Stack',
  'Cards',
  'Rows',
  'Columns',
  'Layout',
  'ListChecks',
  'CheckSquare',
  'Target',
  'Flag',
  'Rocket',
  'Lightning',
  'Sparkle',
  'Star',
  'Heart',
  'Fire',
  'Lightbulb',
  'Code',
  'GitBranch',
  'Terminal',
  'Bug',
  'Browser',
  'Database',
  'Cube',
  'Package',
  'Palette',
  'PaintBrush',
  'PenNib',
  'Megaphone',
  'ShoppingCart',
  'Briefcase',
  'Buildings',
  'Bank',
  'Handshake',
  'ChartBar',
  'ChartLineUp',
  'Calendar',
  'Clock',
  'Bell',
  'Bookmark',
  'Tag',
  'Trophy',
  'Globe',
  'Users',
  'Coffee',
  'Leaf',
  'Flask',
] as const;

const BOARD_ICON_SET: ReadonlySet<string> = new Set(BOARD_ICONS);

// The glyph file name of a board icon name: "ChartLineUp" is drawn as chart-line-up.
export function boardGlyph(icon: string | null | undefined): string {
  const name = icon && BOARD_ICON_SET.has(icon) ? icon : 'Kanban';
  return name.replace(/[A-Z]/g, (letter, at: number) => (at ? '-' : '') + letter.toLowerCase());
}
