// The times of a drag's moves, from the pointer event to the frame that
// shows the server's answer, for the benchmark: kept once `enabled`. A
// frame counts as drawn at the next animation frame after it was rendered,
// when the browser has shown it; nothing waits for it.
export function createTiming(viewer) {
  const moves = [];
  let enabled = false;
  let open = null;  // the move whose answer has come and whose frame has not been drawn
  viewer.afterRender.push(() => {
    if (!open) return;
    const move = open;
    open = null;
    requestAnimationFrame(() => { move.drawn = performance.now(); });
  });
  let sent = null;
  return {
    moves,
    set enabled(on) { enabled = on; },
    moveSent(eventAt) { if (enabled) sent = { event: eventAt, sent: performance.now() }; },
    // The answer to the step last sent has come (any step: only a move's is
    // kept), with the server's times.
    answered(server) {
      if (!sent) return;
      sent.answered = performance.now();
      sent.server = server ?? {};
      moves.push(sent);
      open = sent;
      sent = null;
    },
  };
}
