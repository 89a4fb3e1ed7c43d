// The server's interface, as the page uses it: the state, one step (a
// session line), undo and redo of a gesture, and saving the edited mesh. The page's own address carries
// the server's key; the cookie the server set with the page goes with every
// request, and the browser adds the page's origin to each POST.

import { readStateAnswer, stateAnswerType } from './state_answer.js';
import { readStepAnswer, serverTimes, stepAnswerType } from './step_answer.js';

// An answer the server gave with an error status: its message.
export class Refused extends Error {}

// `onGone()` is called once the server stops answering at all.
export function createApi(onGone) {
  let gone = false;
  async function call(path, body, accept) {
    let response;
    try {
      const headers = { 'Content-Type': 'application/json', ...(accept ? { Accept: accept } : {}) };
      response = await fetch(path, body === undefined ? { cache: 'no-store', headers: accept ? { Accept: accept } : {} } : {
        method: 'POST', headers, body: JSON.stringify(body), cache: 'no-store',
      });
    } catch (error) {
      if (!gone) { gone = true; onGone(); }
      throw error;
    }
    if (response.ok && response.headers.get('Content-Type') === stateAnswerType) {
      return readStateAnswer(await response.arrayBuffer());
    }
    if (response.ok && response.headers.get('Content-Type') === stepAnswerType) {
      const answer = readStepAnswer(await response.arrayBuffer());
      answer.serverTimes = serverTimes(response.headers.get('Server-Timing'));
      return answer;
    }
    const answer = await response.json().catch(() => ({ error: `the server answered ${response.status}` }));
    if (!response.ok) throw new Refused(answer.error ?? `the server answered ${response.status}`);
    return answer;
  }
  // Whether the server still answers: a request for the headers of one
  // byte of the page, which the server answers at once (it compresses a
  // whole page first, which can take seconds).
  async function alive() {
    if (gone) return false;
    try {
      await fetch('/', { method: 'HEAD', headers: { Range: 'bytes=0-0' }, cache: 'no-store' });
      return true;
    } catch {
      if (!gone) { gone = true; onGone(); }
      return false;
    }
  }
  return {
    // The state in its binary form (state_answer.js).
    state: () => call('/api/state', undefined, stateAnswerType),
    // The answers in their binary form (step_answer.js).
    step: (text, continues) => call('/api/step', continues ? { step: text, continues: true } : { step: text }, stepAnswerType),
    undo: () => call('/api/undo', {}, stepAnswerType),
    redo: () => call('/api/redo', {}, stepAnswerType),
    save: () => call('/api/save', {}),
    saveTest: () => call('/api/save-test', {}),
    alive,
    get gone() { return gone; },
  };
}
