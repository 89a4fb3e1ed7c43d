// Between the model and the page: where a model point is drawn, in page
// coordinates (CSS pixels).
import { Vector3 } from 'three';

export function projectToPage(viewer, frame, point) {
  const rect = viewer.renderer.domElement.getBoundingClientRect();
  viewer.camera.updateMatrixWorld();  // a new view has not been rendered yet
  const p = new Vector3(...frame.toScene(point[0], point[1], point[2], [0, 0, 0])).project(viewer.camera);
  return [rect.left + ((p.x + 1) / 2) * rect.width, rect.top + ((1 - p.y) / 2) * rect.height];
}
