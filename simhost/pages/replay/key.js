// The key to the replay's colours, and the counts of what it shows.
import { colours, css } from '../viewer/colours.js';

const keyRows = [
  ['key', colours.editedEdge, 'layer with moving points'],
  ['key', colours.backgroundEdge, 'other layers'],
  ['dot', colours.moving, 'moving points'],
  ['dot', colours.start, 'where they started'],
  ['key', colours.path, 'their paths'],
  ['key', colours.overlay, "the tool's overlay"],
];

export function fillKey(key) {
  for (const [kind, colour, text] of keyRows) {
    const row = document.createElement('div');
    const swatch = document.createElement('span');
    swatch.className = kind;
    swatch.style.background = css(colour);
    row.append(swatch, text);
    key.append(row);
  }
}

export function countsText({ points, polygons, moving, sampled, steps }) {
  return points + ' points, ' + polygons + ' polygons, ' + moving + ' moving' +
    (sampled < moving ? ' (paths of ' + sampled + ')' : '') + ', ' + steps + ' steps';
}
