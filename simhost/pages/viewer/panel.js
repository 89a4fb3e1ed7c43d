// The tool's panel: its seven values, by the labels its controls carry.

import { shortNumber } from './numbers.js';

export const panelLabels = ['Position X', 'Y', 'Z', 'Percent', 'Distance_1', '_2', 'Tavro mek'];
export const toggleLabel = 'Tavro mek';

// A panel value as text, as the transcript shows it: a number to six
// significant digits, the data's text as it is ("on", "off", "inf"), and
// no value (null) as a dash.
export function panelText(value) {
  if (value === undefined) return '';
  if (value === null) return '-';
  if (typeof value === 'number') return shortNumber(value);
  return String(value);
}

// A table of the values, one row per control, in `table`; `show(panel)`
// fills it (a dash in each cell when no panel is open), `values()` reads
// back what it shows.
export function createPanelTable(table) {
  const cells = panelLabels.map((label) => {
    const row = table.insertRow();
    row.insertCell().textContent = label;
    const cell = row.insertCell();
    cell.className = 'value';
    return cell;
  });
  return {
    show(panel) { panelLabels.forEach((label, i) => { cells[i].textContent = panel ? panelText(panel[label]) : '-'; }); },
    values() { return Object.fromEntries(panelLabels.map((label, i) => [label, cells[i].textContent])); },
  };
}
