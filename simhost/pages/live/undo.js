// Ctrl+Z undoes the page's last gesture, Ctrl+Shift+Z redoes it, as in an
// editor; in a field of the panel the keys stay the field's own.
export function installUndo(live) {
  document.addEventListener('keydown', (e) => {
    if (!(e.ctrlKey || e.metaKey) || e.altKey || e.key.toLowerCase() !== 'z') return;
    if (e.target instanceof HTMLInputElement || e.target instanceof HTMLTextAreaElement) return;
    e.preventDefault();
    live.queue.sendAction(e.shiftKey ? 'redo' : 'undo');
  });
}
