// The camera's views of the mesh: "reset" from the front, a little from
// the side and below, and one along each axis from its positive side, as
// the picture looks; between them the left button orbits, the right pans
// and the wheel zooms. While the view moves, `onMoving(true)` lets the page
// draw less; `onMoving(false)` when it has stopped.
import { Vector3 } from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';

const views = {
  reset: { direction: [0.35, -0.45, 1], up: [0, 1, 0] },
  x: { direction: [1, 0, 0], up: [0, 1, 0] },
  y: { direction: [0, 1, 0], up: [0, 0, -1] },
  z: { direction: [0, 0, 1], up: [0, 1, 0] },
};

// Each notch of the wheel is a whole zoom to the controls, begun and ended
// at once: the view counts as moving until the wheel has been still this
// many milliseconds.
const wheelStill = 250;

// The views look at the scene's origin, the middle of the frame's box, from
// far enough to see all of its `size`.
export function createViews(viewer, frame, onMoving) {
  const { camera, renderer } = viewer;
  const centre = new Vector3(0, 0, 0);
  camera.near = frame.size / 1000;
  camera.far = frame.size * 1000;
  let controls = null;
  let wheelTimer = 0;
  let moving = false;
  const setMoving = (on) => { moving = on; onMoving(on); };
  const stop = () => { setMoving(false); viewer.requestRender(); };

  function setView(name) {
    const { direction, up } = views[name];
    const distance = frame.size / 2 / Math.tan((camera.fov * Math.PI) / 360) * 1.15;
    camera.up.set(...up);
    camera.position.copy(new Vector3(...direction).normalize().multiplyScalar(distance).add(centre));
    camera.lookAt(centre);
    camera.updateProjectionMatrix();
    // The orbit keeps the camera's up as it finds it, so a new view gets new controls.
    if (controls) controls.dispose();
    controls = new OrbitControls(camera, renderer.domElement);
    controls.target.copy(centre);
    controls.update();
    controls.addEventListener('change', viewer.requestRender);
    controls.addEventListener('start', () => setMoving(true));
    controls.addEventListener('end', () => { if (!wheelTimer) stop(); });
    setMoving(false);
    viewer.requestRender();
  }
  // Whichever of this listener and the controls' own hears the wheel first.
  renderer.domElement.addEventListener('wheel', () => {
    clearTimeout(wheelTimer);
    setMoving(true);
    wheelTimer = setTimeout(() => { wheelTimer = 0; stop(); }, wheelStill);
  }, { passive: true });

  return {
    setView,
    get moving() { return moving; },
    // Whether the orbit listens to the pointer (the live page takes some
    // presses for the tool).
    set enabled(on) { if (controls) controls.enabled = on; },
  };
}
