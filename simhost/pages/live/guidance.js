// The line under the view that says what to do next, from the tool's
// state as the server gives it: whether the tool is active, which points
// its overlay marks as picked, whether it draws its line (moving), and
// whether it offers handles yet. It names the same gestures as the tool's
// help rows.

// The guidance for a state and the number of handles offered.
export function nextStep(state, handleCount) {
  if (!state.active) return 'Activate the tool (Tool: Activate) to start an edit.';
  if (state.drawing.some((call) => call.call === 'lineTo')) {
    return 'Move the points along the line: drag a handle (left button: slowly, right button: fast) or type a value ' +
      'in the panel. Ctrl + right click applies the edit and starts a fresh pick; Release drops the tool.';
  }
  const picked = new Set(state.marks.map((m) => m.label));
  const where = handleCount ? 'a handle' : 'a point of the mesh (the tool then offers its handles)';
  const needed = [];
  if (!picked.has('line start')) needed.push(`pick the line start: Ctrl + click ${where}`);
  else if (!picked.has('line end')) needed.push(`pick the line end: Ctrl + click another ${handleCount ? 'handle' : 'point'}`);
  if (!picked.has('object point')) needed.push(`${needed.length ? 'then ' : ''}pick the object point: click ${needed.length ? 'a handle' : where}`);
  const text = needed.join('; ');
  return text.charAt(0).toUpperCase() + text.slice(1) + '.';
}

export function installGuidance(element) {
  return (state, handleCount) => { element.textContent = nextStep(state, handleCount); };
}
