// The session's steps: the slider, the step buttons and the arrow keys,
// and what each step shows (the points where the host held them after it,
// its overlay, labels, panel values and transcript lines).
import { flushLayers, setPoint } from '../viewer/layers.js';

// Shows step s of the replay `r` (0: as loaded); `r` holds the page's parts
// (see replay.js). The moving points' buffers change only when a step that
// moved them lies between the old step and the new.
function showStep(r, s, current) {
  const { history, layered, dots, elements } = r;
  const { steps, moving, setter } = history;
  if (current < 0 || setter[s] !== setter[current]) {
    const here = new Float64Array(3);
    const scratch = new Float64Array(3);
    for (let k = 0; k < moving.length; ++k) {
      history.position(k, s, here);
      setPoint(layered, moving[k], here[0], here[1], here[2], scratch);
      r.frame.toScene(here[0], here[1], here[2], dots.buffer, k * 3);
    }
    flushLayers(layered);
    dots.attribute.needsUpdate = true;
  }
  elements.slider.value = String(s);
  r.paths.showUpTo(s);
  const step = s > 0 ? steps[s - 1] : null;
  r.overlay.draw(step ? step.drawing : []);
  r.labels.set(step ? step.marks : []);
  r.panel.show(step ? step.panel : null);
  elements.where.textContent = s === 0 ? 'start' : 'step ' + s + ' of ' + steps.length;
  elements.transcript.textContent = step ? step.transcript : 'Before the first step: the mesh as it was loaded.';
  r.viewer.requestRender();
}

// The step controls of the replay `r`; returns { step, setStep(s) }.
export function createSteps(r) {
  const { elements, history } = r;
  const count = history.steps.length;
  const { slider } = elements;
  slider.max = String(count);
  const state = { step: -1 };
  state.setStep = (s) => {
    s = Math.max(0, Math.min(count, Math.round(Number(s)) || 0));
    if (s === state.step) return;
    showStep(r, s, state.step);
    state.step = s;
  };
  // Dragging the slider draws as a moving view does; its release (or a key)
  // ends with the 'change' that draws everything again.
  slider.addEventListener('input', () => { r.showMoving(true); state.setStep(slider.value); });
  slider.addEventListener('change', () => { r.showMoving(false); r.viewer.requestRender(); });
  const buttons = { first: () => 0, back: () => state.step - 1, next: () => state.step + 1, last: () => count };
  for (const [id, to] of Object.entries(buttons)) {
    document.getElementById(id).addEventListener('click', () => state.setStep(to()));
  }
  // The arrow keys step; the slider, when it has the focus, steps by itself.
  window.addEventListener('keydown', (e) => {
    if (e.target === slider) return;
    if (e.key === 'ArrowRight') state.setStep(state.step + 1);
    else if (e.key === 'ArrowLeft') state.setStep(state.step - 1);
  });
  return state;
}
