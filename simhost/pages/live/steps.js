// The steps the page sends, one at a time and in order, as the host takes
// one action after another. A step may be given as a function that makes
// its line when its turn comes (a drag's move sends the pointer's latest
// travel; null sends nothing). An undo or a redo waits its turn the same way.
import { Refused } from './api.js';

// `onAnswer(answer, text)` gets each answer of the server (the next step
// waits for what it returns); `onRefused(text,
// message)` a step the server would not take (a malformed line).
export function createStepQueue(api, { onAnswer, onRefused }) {
  const queue = [];
  let running = false;
  const idle = [];

  async function run() {
    running = true;
    while (queue.length) {
      const entry = queue.shift();
      const text = entry.action ?? (typeof entry.text === 'function' ? entry.text() : entry.text);
      if (text == null) { entry.resolve(null); continue; }
      try {
        const answer = entry.action ? await api[entry.action]() : await api.step(text, entry.continues);
        await onAnswer(answer, text);
        entry.resolve(answer);
      } catch (error) {
        if (error instanceof Refused) {
          onRefused(text, error.message);
          entry.resolve(null);
          continue;
        }
        // The server is gone: nothing more can be sent.
        entry.resolve(null);
        for (const left of queue.splice(0)) left.resolve(null);
      }
    }
    running = false;
    for (const resolve of idle.splice(0)) resolve();
  }

  return {
    // Queues a step; resolves with the server's answer, or null. With
    // continues, the step belongs to the gesture of the step before it (a
    // click's "select none" and "select P"), which an undo takes whole.
    send(text, { continues = false } = {}) {
      return new Promise((resolve) => {
        queue.push({ text, continues, resolve });
        if (!running) run();
      });
    },
    // Queues an undo or a redo ('undo', 'redo') of the last gesture.
    sendAction(action) {
      return new Promise((resolve) => {
        queue.push({ action, resolve });
        if (!running) run();
      });
    },
    // Steps queued and not yet answered.
    get waiting() { return queue.length + (running ? 1 : 0); },
    // Resolves once every queued step is answered.
    idle() { return running ? new Promise((resolve) => idle.push(resolve)) : Promise.resolve(); },
  };
}
