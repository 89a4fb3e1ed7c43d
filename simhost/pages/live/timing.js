// The times of a drag's moves, from the pointer event to the frame that
// shows the server's answer, for the benchmark: kept once `enabled` (each
// such frame then waits until it is drawn).
export function createTiming(viewer) {
  const moves = [];
  let enabled = false;
  let open = null;  // the move whose answer has come and whose frame has not been drawn
  viewer.afterRender.push(() => {
    if (!open) return;
    viewer.waitForFrame();
    open.drawn = performance.now();
    open = null;
  });
  let sent = null;
  return {
    moves,
    set enabled(on) { enabled = on; },
    moveSent(eventAt) { if (enabled) sent = { event: eventAt, sent: performance.now() }; },
    // The answer to the step last sent has come (any step: only a move's is kept).
    answered() {
      if (!sent) return;
      sent.answered = performance.now();
      moves.push(sent);
      open = sent;
      sent = null;
    },
  };
}
