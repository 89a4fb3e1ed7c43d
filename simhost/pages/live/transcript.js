// The transcript's lines as they come, the latest step's marked, and the
// tool's messages as a host shows them: a box with the message's two
// lines that stays until OK.

const byId = (id) => document.getElementById(id);

export function createTranscript() {
  const box = byId('transcript');
  let shown = 0;
  // Shows every line of `lines` (the whole transcript so far); the ones
  // not shown before are marked as new.
  function show(lines) {
    if (lines.length < shown) { box.textContent = ''; shown = 0; }
    for (const old of box.querySelectorAll('.fresh')) old.className = '';
    const fresh = document.createElement('span');
    fresh.className = 'fresh';
    fresh.textContent = lines.slice(shown).map((l) => l + '\n').join('');
    box.append(fresh);
    shown = lines.length;
    box.scrollTop = box.scrollHeight;
  }
  return { show, text: () => box.textContent };
}

// Messages the tool shows, in order; a new one opens the message box.
export function createMessages() {
  const dialog = byId('message');
  let seen = null;
  byId('message-ok').addEventListener('click', () => { dialog.style.display = 'none'; });
  return (messages) => {
    // A page that opens on a server that has shown messages shows none of
    // the old ones again.
    if (seen !== null && messages.length > seen) {
      const [first, second] = messages.at(-1);
      byId('message-text').textContent = first + '\n' + second;
      dialog.style.display = 'block';
    }
    seen = messages.length;
  };
}
