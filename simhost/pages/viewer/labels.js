// Labels of the picked points, beside their marks; the marks at one place
// share one label. A mark the data could not place (a coordinate beyond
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
      return { element, at };
    });
  }
  function place() {
    const rect = viewer.renderer.domElement.getBoundingClientRect();
    let corner = 0;
    for (const { element, at } of labels) {
      if (!at) {
        element.style.display = shown() ? '' : 'none';
        element.style.left = '0px';
        element.style.top = 24 * corner++ + 'px';
        continue;
      }
      const p = at.clone().project(viewer.camera);
      const visible = p.z < 1 && Math.abs(p.x) <= 1 && Math.abs(p.y) <= 1;
      element.style.display = visible && shown() ? '' : 'none';
      element.style.left = ((p.x + 1) / 2) * rect.width + 'px';
      element.style.top = ((1 - p.y) / 2) * rect.height + 'px';
    }
  }
  viewer.afterRender.push(place);
  return { set, texts: () => labels.map(({ element }) => element.textContent) };
}
