// The times of a drag's moves, from the pointer event to the frame that
// shows the server's answer, for the benchmark: kept once `enabled`. A
// frame counts as drawn when the graphics card has finished it: a fence
// put after it is polled between tasks, so that nothing waits on it and no
// pixel is read back.
export function createTiming(viewer) {
  const moves = [];
  let enabled = false;
  let open = null;  // the move whose answer has come and whose frame has not been drawn
  const gl = viewer.renderer.getContext();
  const channel = new MessageChannel();
  let polled = null;
  channel.port1.onmessage = () => {
    if (!polled) return;
    if (gl.clientWaitSync(polled.fence, 0, 0) === gl.TIMEOUT_EXPIRED) {
      channel.port2.postMessage(0);
      return;
    }
    polled.move.drawn = performance.now();
    gl.deleteSync(polled.fence);
    polled = null;
  };
  viewer.afterRender.push(() => {
    if (!open || polled) return;
    open.rendered = performance.now();
    polled = { move: open, fence: gl.fenceSync(gl.SYNC_GPU_COMMANDS_COMPLETE, 0) };
    gl.flush();
    open = null;
    channel.port2.postMessage(0);
  });
  let sent = null;
  return {
    moves,
    // The answer last come is shown (its state taken, before its frame).
    applied() { if (open) open.applied = performance.now(); },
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
