// The host's controls beside the view: the layers (primary, foreground,
// background, and selecting a layer's points), the selection, the tool's
// buttons and saving. Each control sends one step; `update(state)` shows
// the server's state.
import { line } from './session_line.js';

const byId = (id) => document.getElementById(id);

function checkbox(cell, onChange) {
  const input = document.createElement('input');
  input.type = 'checkbox';
  input.addEventListener('change', onChange);
  cell.append(input);
  return input;
}

// One row per layer: its name, the primary choice, foreground and
// background boxes, and a button that selects its points.
function layerRows(live, layers) {
  const table = byId('layers');
  const rows = layers.map((layer) => {
    const row = table.insertRow();
    row.insertCell().textContent = layer.number + ' ' + layer.name;
    const primary = document.createElement('input');
    primary.type = 'radio';
    primary.name = 'primary';
    primary.addEventListener('change', () => live.send(line.primary(layer.number)));
    row.insertCell().append(primary);
    const chosen = (which) => rows.filter((r) => r[which].checked).map((r) => r.number);
    const foreground = checkbox(row.insertCell(), () => live.send(line.foreground(chosen('foreground'))));
    const background = checkbox(row.insertCell(), () => live.send(line.background(chosen('background'))));
    const select = document.createElement('button');
    select.textContent = 'Select';
    select.title = 'Select every point of layer ' + layer.number;
    select.addEventListener('click', () => live.send(line.selectLayers([layer.number])));
    row.insertCell().append(select);
    return { number: layer.number, primary, foreground, background };
  });
  return (state) => {
    for (const r of rows) {
      r.primary.checked = state.primary === r.number;
      r.foreground.checked = state.foreground.includes(r.number);
      r.background.checked = state.background.includes(r.number);
    }
  };
}

export function installControls(live, state) {
  const showLayers = layerRows(live, state.mesh.layers);
  byId('select-none').addEventListener('click', () => live.send(line.selectNone()));
  const buttons = { apply: line.apply, release: line.release, 'open-panel': line.panel };
  for (const [id, step] of Object.entries(buttons)) byId(id).addEventListener('click', () => live.send(step()));
  // A host opens the tool's panel with the tool; when the tool does not
  // activate, its message says why, and the status line points to it.
  byId('activate').addEventListener('click', async () => {
    const answer = await live.send(line.activate());
    if (!answer) return;
    const now = live.view.state;
    if (!now.active) live.status('The tool did not activate: its message says why.', 'refused');
    else if (!now.panel) await live.send(line.panel());
  });
  byId('save').addEventListener('click', () => live.save());
  byId('save-test').addEventListener('click', () => live.saveTest());
  return (next) => {
    showLayers(next);
    const selected = live.view.selectionDots.count();
    byId('selected').textContent = selected === 0 ? 'No point selected.' :
      selected === 1 ? '1 point selected.' : selected + ' points selected.';
    byId('activate').disabled = next.active;
    for (const id of ['apply', 'release', 'open-panel']) byId(id).disabled = !next.active;
    byId('session').textContent = next.session ?? '';
    byId('save').disabled = !next.saveTo;
    byId('save-to').textContent = next.saveTo ? 'Save writes ' + next.saveTo :
      'Saving needs simhost serve started with --out-mesh.';
  };
}
