// The tool's panel as the host shows it: the six values, each taking a
// typed number (Enter, or leaving the field), and the toggle. A typed value
// goes to the tool through the panel, as `type LABEL VALUE`.
import { panelLabels, panelText, toggleLabel } from '../viewer/panel.js';
import { line, numberText } from './session_line.js';

export function installPanel(live, table) {
  const fields = new Map();
  for (const label of panelLabels) {
    const row = table.insertRow();
    row.insertCell().textContent = label;
    const cell = row.insertCell();
    cell.className = 'value';
    const input = document.createElement('input');
    input.setAttribute('aria-label', label);
    if (label === toggleLabel) {
      input.type = 'checkbox';
      input.addEventListener('change', () => live.send(line.type(label, input.checked)));
    } else {
      input.type = 'text';
      input.inputMode = 'decimal';
      // The typed text's double, written as the shortest text that reads
      // back as it.
      const typed = () => {
        if (input.dataset.editing !== 'yes') return;
        const text = input.value.trim();
        if (text === '' || !Number.isFinite(Number(text))) {
          live.status(`"${text}" is not a number for ${label}`);
          return;
        }
        input.dataset.editing = '';
        live.send(line.type(label, numberText(Number(text))));
      };
      input.addEventListener('input', () => { input.dataset.editing = 'yes'; });
      input.addEventListener('change', typed);
      input.addEventListener('keydown', (e) => { if (e.key === 'Enter') typed(); });
    }
    cell.append(input);
    fields.set(label, input);
  }
  // The panel's values when one is open; empty fields otherwise.
  return (state) => {
    for (const [label, input] of fields) {
      const value = state.panel ? state.panel[label] : undefined;
      if (input.type === 'checkbox') {
        input.checked = value === 'on' || value === true || value === 1;
        input.indeterminate = !state.panel;
      } else if (input.dataset.editing !== 'yes') {
        input.value = value === undefined ? '' : panelText(value);
      }
      input.disabled = !state.active;
    }
  };
}
