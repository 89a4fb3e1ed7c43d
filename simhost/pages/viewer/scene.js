// The 3D view: a renderer in the page's view element, the scene with its
// lights, a camera, and drawing on demand (a frame only when something
// changed, at most one per animation frame).
import { DirectionalLight, HemisphereLight, PerspectiveCamera, Scene, WebGLRenderer } from 'three';
import { colours } from './colours.js';

// A browser that draws on the processor (no graphics card, or none it may
// use) pays dearly for antialiasing: then the page draws without it.
function softwareRendering() {
  const gl = document.createElement('canvas').getContext('webgl2');
  if (!gl) return false;
  const info = gl.getExtension('WEBGL_debug_renderer_info');
  const name = String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER));
  gl.getExtension('WEBGL_lose_context')?.loseContext();
  return /swiftshader|llvmpipe|software/i.test(name);
}

// `beforeRender` functions run before each frame (to turn marks towards the
// camera), `afterRender` ones after it (to place the labels).
export function createViewer(view) {
  const renderer = new WebGLRenderer({ antialias: !softwareRendering() });
  renderer.setPixelRatio(window.devicePixelRatio || 1);
  renderer.setClearColor(colours.paper);
  view.prepend(renderer.domElement);
  const scene = new Scene();
  const camera = new PerspectiveCamera(40, 1, 0.01, 1000);
  scene.add(new HemisphereLight(0xffffff, 0x888888, 2.0));
  const light = new DirectionalLight(0xffffff, 1.2);
  camera.add(light);
  light.position.set(0.3, 0.6, 1);
  scene.add(camera);

  const viewer = { view, renderer, scene, camera, beforeRender: [], afterRender: [] };
  let pending = false;
  viewer.render = () => {
    pending = false;  // a frame requested before is this one
    for (const f of viewer.beforeRender) f();
    renderer.render(scene, camera);
    for (const f of viewer.afterRender) f();
  };
  viewer.requestRender = () => {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => {
      if (!pending) return;  // drawn already (drawPending)
      pending = false;
      viewer.render();
    });
  };
  // Draws now what a request asked for, instead of at the next animation
  // frame: a step's answer is shown as soon as it has come.
  viewer.drawPending = () => {
    if (!pending) return;
    pending = false;
    viewer.render();
  };
  // Draws at the view's size; nothing when it has kept its size (a resize
  // observer's first call, say): a frame of a big mesh is costly.
  let size = null;
  viewer.resize = () => {
    const width = Math.max(1, view.clientWidth);
    const height = Math.max(1, view.clientHeight);
    if (size && size[0] === width && size[1] === height) return;
    size = [width, height];
    renderer.setSize(width, height, false);
    camera.aspect = width / height;
    camera.updateProjectionMatrix();
    viewer.render();
  };
  // Reading a pixel back waits until the frame is drawn.
  const pixel = new Uint8Array(4);
  viewer.waitForFrame = () => {
    const gl = renderer.getContext();
    gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
  };
  // Renders now and waits for the GPU; the time it took, in milliseconds.
  viewer.renderNow = () => {
    const t = performance.now();
    viewer.render();
    viewer.waitForFrame();
    return performance.now() - t;
  };
  // Triangles and line segments in the last frame drawn.
  viewer.drawn = () => ({ triangles: renderer.info.render.triangles, lines: renderer.info.render.lines });
  return viewer;
}
