// Labels of the picked points, beside their marks; the marks at one place
// share one label, and a label that would cover another is moved down
// below it. A mark the data could not place (a coordinate beyond
// single precision in the tool's drawing) is still labelled, with its
// numbers, in the view's top left corner.
import { Vector3 } from 'three';
import { finitePoint, shortNumber } from './numbers.js';

// `shown()` tells whether the labels are switched on.
export function createLabels(viewer, frame, box, shown) {
  let labels = [];
  function set(marks) {
    box.textContent = '';
    const byPlace = new Map();
    for (const mark of marks) {
      const key = mark.centre.join(',');
      if (!byPlace.has(key)) byPlace.set(key, { centre: mark.centre, names: [] });
      byPlace.get(key).names.push(mark.label);
    }
    labels = [...byPlace.values()].map(({ centre, names }) => {
      const element = document.createElement('div');
      element.className = 'label';
      element.textContent = names.join(' + ') + ' (' + centre.map(shortNumber).join(', ') + ')';
      box.append(element);
      const at = finitePoint(centre) ? new Vector3(...frame.toScene(centre[0], centre[1], centre[2], [0, 0, 0])) : null;
      return { element, at, size: null };
    });
  }
  // Moves labels down, in order from the top, until none covers another.
  function separate(placed) {
    placed.sort((a, b) => a.top - b.top || a.left - b.left);
    for (let i = 0; i < placed.length; ++i) {
      const p = placed[i];
      for (let j = 0; j < i; ++j) {
        const q = placed[j];
        const across = p.left < q.left + q.size[0] && q.left < p.left + p.size[0];
        if (across && p.top < q.top + q.size[1] && q.top < p.top + p.size[1]) p.top = q.top + q.size[1] + 2;
      }
      p.element.style.top = p.top + 'px';
    }
  }
  function place() {
    const rect = viewer.renderer.domElement.getBoundingClientRect();
    let corner = 0;
    const placed = [];
    for (const label of labels) {
      const { element, at } = label;
      if (!at) {
        element.style.display = shown() ? '' : 'none';
        element.style.left = '0px';
        element.style.top = 24 * corner++ + 'px';
        continue;
      }
      const p = at.clone().project(viewer.camera);
      const visible = p.z < 1 && Math.abs(p.x) <= 1 && Math.abs(p.y) <= 1;
      element.style.display = visible && shown() ? '' : 'none';
      label.left = ((p.x + 1) / 2) * rect.width;
      label.top = ((1 - p.y) / 2) * rect.height;
      element.style.left = label.left + 'px';
      element.style.top = label.top + 'px';
      if (visible && shown()) placed.push(label);
    }
    // A label's size is read once, when it is first shown: its text stays.
    for (const label of placed) label.size ??= [label.element.offsetWidth, label.element.offsetHeight];
    if (placed.length > 1) separate(placed);
  }
  viewer.afterRender.push(place);
  return {
    set,
    texts: () => labels.map(({ element }) => element.textContent),
    // The page boxes (left, top, right, bottom, CSS pixels) of the labels shown.
    boxes: () => labels.filter(({ element }) => element.style.display !== 'none').map(({ element }) => {
      const r = element.getBoundingClientRect();
      return [r.left, r.top, r.right, r.bottom];
    }),
  };
}
