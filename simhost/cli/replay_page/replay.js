// The replay viewer: the session's mesh in 3D, moved to where the host held
// it after the chosen step, with the tool's overlay, the picked points, the
// panel's values and the moving points' paths. Its data is the JSON in the
// page's "replay-data" element; it renders only when something changed.
import {
  BufferAttribute, BufferGeometry, Color, DirectionalLight, DoubleSide, Group, HemisphereLight, Line,
  LineBasicMaterial, LineLoop, LineSegments, Mesh, MeshLambertMaterial, PerspectiveCamera, Points,
  PointsMaterial, Scene, Vector3, WebGLRenderer,
} from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';
import { standInTriangles } from './stand_in.js';

const colours = {
  paper: 0xffffff,
  backgroundFace: 0xe6e6e6,
  backgroundEdge: 0x8c8c8c,
  editedFace: 0xcce0ff,
  editedEdge: 0x3359b3,
  moving: 0x0d4dd9,
  start: 0x8c9ecc,
  path: 0xe69500,
  overlay: 0xd91a1a,
};
// Paths are drawn for at most this many moving points, spread evenly.
const pathLimit = 2000;
// While the view moves, the page draws at most about this much, so that big
// meshes keep up with the pointer: a triangle or a line segment counts one,
// a dot three (a browser that draws on the processor spends about as long
// on each). Beyond it the paths, then the edges, then the dots are left out
// until what is left fits; faces that still do not fit are drawn as coarse
// stand-ins of this many triangles in all, shared out by the layers' sizes.
const movingViewBudget = 30000;
const dotCost = 3;

// The host passes the tool's integer with each drawing call; the tool asks
// for no colour of its own, and the replay draws all of its overlay in the
// overlay colour, as the picture does.
function overlayColour(code) {
  void code;
  return colours.overlay;
}

function bytes(text) {
  if (Uint8Array.fromBase64) return Uint8Array.fromBase64(text);
  const raw = atob(text);
  const out = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; ++i) out[i] = raw.charCodeAt(i);
  return out;
}
const float64s = (text) => { const b = bytes(text); return new Float64Array(b.buffer, b.byteOffset, b.byteLength / 8); };
const uint32s = (text) => { const b = bytes(text); return new Uint32Array(b.buffer, b.byteOffset, b.byteLength / 4); };

function number(v) {
  return String(Number(v.toPrecision(6)));
}

// A browser that draws on the processor (no graphics card, or none it may
// use) pays dearly for antialiasing: then the replay draws without it.
function softwareRendering() {
  const gl = document.createElement('canvas').getContext('webgl2');
  if (!gl) return false;
  const info = gl.getExtension('WEBGL_debug_renderer_info');
  const name = String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER));
  gl.getExtension('WEBGL_lose_context')?.loseContext();
  return /swiftshader|llvmpipe|software/i.test(name);
}

function start() {
  // Milliseconds since the page began to load, at each stage of the start.
  const timings = { script: performance.now() };
  const data = JSON.parse(document.getElementById('replay-data').textContent);
  timings.parsed = performance.now();
  const steps = data.steps;
  const startPositions = float64s(data.points);
  const pointLayers = uint32s(data.pointLayers);
  const moving = uint32s(data.moving);
  const pointCount = pointLayers.length;
  document.getElementById('title').textContent = data.title;
  document.title = data.title + ' - simhost replay';

  // --- Layers: one position buffer each, shared by its faces, edges and points.
  const layerNames = new Map(data.layers.map((l) => [l.number, l.name]));
  const layers = new Map();
  const layerOf = (number) => {
    let layer = layers.get(number);
    if (!layer) {
      layer = { number, name: layerNames.get(number) ?? String(number), count: 0, triangles: 0, edges: 0,
                edited: false, dirty: false };
      layers.set(number, layer);
    }
    return layer;
  };
  const localIndex = new Uint32Array(pointCount);
  for (let i = 0; i < pointCount; ++i) localIndex[i] = layerOf(pointLayers[i]).count++;
  for (const m of moving) layerOf(pointLayers[m]).edited = true;

  const polygonLayers = uint32s(data.polygonLayers);
  const polygonSizes = uint32s(data.polygonSizes);
  const polygonPoints = uint32s(data.polygonPoints);
  for (let p = 0; p < polygonLayers.length; ++p) {
    const layer = layerOf(polygonLayers[p]);
    if (polygonSizes[p] >= 3) layer.triangles += polygonSizes[p] - 2;
  }
  for (const layer of layers.values()) {
    layer.positions = new Float32Array(layer.count * 3);
    layer.triangleIndex = new Uint32Array(layer.triangles * 3);
    layer.edgeList = [];
    layer.edgeSeen = new Set();  // an edge shared by two polygons is drawn once
    layer.triangles = 0;
  }
  for (let i = 0; i < pointCount; ++i) {
    const target = layers.get(pointLayers[i]).positions;
    const at = localIndex[i] * 3;
    target[at] = startPositions[i * 3];
    target[at + 1] = startPositions[i * 3 + 1];
    target[at + 2] = startPositions[i * 3 + 2];
  }
  // Polygons as fans of triangles, and their outlines.
  for (let p = 0, first = 0; p < polygonLayers.length; first += polygonSizes[p], ++p) {
    const layer = layers.get(polygonLayers[p]);
    const size = polygonSizes[p];
    const v = (k) => localIndex[polygonPoints[first + k]];
    for (let k = 1; k + 1 < size; ++k) {
      layer.triangleIndex.set([v(0), v(k), v(k + 1)], layer.triangles * 3);
      ++layer.triangles;
    }
    for (let k = 0; k < (size === 2 ? 1 : size >= 3 ? size : 0); ++k) {
      const a = v(k);
      const b = v((k + 1) % size);
      const key = Math.min(a, b) * layer.count + Math.max(a, b);
      if (layer.edgeSeen.has(key)) continue;
      layer.edgeSeen.add(key);
      layer.edgeList.push(a, b);
    }
  }
  for (const layer of layers.values()) {
    layer.edgeIndex = new Uint32Array(layer.edgeList);
    layer.edgeList = layer.edgeSeen = null;
  }

  timings.layers = performance.now();

  // --- The moving points after each step: from the start, by one shift, or one by one.
  const movingStart = new Float64Array(moving.length * 3);
  moving.forEach((m, k) => movingStart.set(startPositions.subarray(m * 3, m * 3 + 3), k * 3));
  const setter = new Int32Array(steps.length + 1);  // the last step at or before s that moved points
  setter[0] = -1;
  for (let s = 1; s <= steps.length; ++s) setter[s] = steps[s - 1].moves ? s : setter[s - 1];
  const decoded = new Map();
  // Position of moving point k after step s (0: before the first step) into out.
  function movingPosition(k, s, out) {
    const from = setter[s];
    const moves = from > 0 ? steps[from - 1].moves : null;
    if (moves && moves.positions) {
      let all = decoded.get(from);
      if (!all) decoded.set(from, (all = float64s(moves.positions)));
      out[0] = all[k * 3]; out[1] = all[k * 3 + 1]; out[2] = all[k * 3 + 2];
      return out;
    }
    const d = moves ? moves.shift : [0, 0, 0];
    out[0] = movingStart[k * 3] + d[0]; out[1] = movingStart[k * 3 + 1] + d[1]; out[2] = movingStart[k * 3 + 2] + d[2];
    return out;
  }

  // --- Scene.
  const view = document.getElementById('view');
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

  for (const layer of layers.values()) {
    const geometry = new BufferGeometry();
    layer.attribute = new BufferAttribute(layer.positions, 3);
    geometry.setAttribute('position', layer.attribute);
    geometry.setIndex(new BufferAttribute(layer.triangleIndex, 1));
    const faces = new Mesh(geometry, new MeshLambertMaterial({
      color: layer.edited ? colours.editedFace : colours.backgroundFace, side: DoubleSide, flatShading: true,
      // Faces sit behind their edges; a layer with moving points in front of
      // the others where they share a plane.
      polygonOffset: true, polygonOffsetFactor: layer.edited ? 1 : 2, polygonOffsetUnits: layer.edited ? 1 : 4 }));
    const edgeGeometry = new BufferGeometry();
    edgeGeometry.setAttribute('position', layer.attribute);
    edgeGeometry.setIndex(new BufferAttribute(layer.edgeIndex, 1));
    const edges = new LineSegments(edgeGeometry, new LineBasicMaterial({
      color: layer.edited ? colours.editedEdge : colours.backgroundEdge }));
    layer.faces = faces;
    layer.edges = edges;
    const objects = [faces, edges];
    if (layer.triangleIndex.length === 0 && layer.edgeIndex.length === 0) {
      // Points without polygons: shown as dots.
      const dotGeometry = new BufferGeometry();
      dotGeometry.setAttribute('position', layer.attribute);
      layer.dots = new Points(dotGeometry, new PointsMaterial({
        color: layer.edited ? colours.editedEdge : colours.backgroundEdge, size: 3, sizeAttenuation: false }));
      objects.push(layer.dots);
    }
    for (const object of objects) {
      object.frustumCulled = false;  // points move out of the bounds computed at the start
      scene.add(object);
    }
  }

  const movingBuffer = new Float32Array(moving.length * 3);
  const movingAttribute = new BufferAttribute(movingBuffer, 3);
  const movingGeometry = new BufferGeometry();
  movingGeometry.setAttribute('position', movingAttribute);
  const movingDots = new Points(movingGeometry, new PointsMaterial({ color: colours.moving, size: 7, sizeAttenuation: false }));
  movingDots.frustumCulled = false;
  movingDots.renderOrder = 2;
  scene.add(movingDots);

  // --- Paths: one segment per sampled point and step that moved it, in step
  // order, so that the paths up to a step are a prefix of the buffer.
  const stride = Math.max(1, Math.ceil(moving.length / pathLimit));
  const sampled = [];
  for (let k = 0; k < moving.length; k += stride) sampled.push(k);
  const pathEnds = new Uint32Array(steps.length + 1);
  const segments = [];
  {
    const previous = new Float64Array(sampled.length * 3);
    const here = new Float64Array(3);
    sampled.forEach((k, j) => previous.set(movingPosition(k, 0, here), j * 3));
    for (let s = 1; s <= steps.length; ++s) {
      if (steps[s - 1].moves) {
        sampled.forEach((k, j) => {
          movingPosition(k, s, here);
          const p = previous.subarray(j * 3, j * 3 + 3);
          if (p[0] !== here[0] || p[1] !== here[1] || p[2] !== here[2]) {
            segments.push(p[0], p[1], p[2], here[0], here[1], here[2]);
            p.set(here);
          }
        });
      }
      pathEnds[s] = segments.length / 3;
    }
  }
  timings.paths = performance.now();
  const paths = new Group();
  const pathGeometry = new BufferGeometry();
  pathGeometry.setAttribute('position', new BufferAttribute(new Float32Array(segments), 3));
  const pathLines = new LineSegments(pathGeometry, new LineBasicMaterial({ color: colours.path }));
  const startGeometry = new BufferGeometry();
  startGeometry.setAttribute('position', new BufferAttribute(new Float32Array(sampled.flatMap((k) =>
    Array.from(movingStart.subarray(k * 3, k * 3 + 3)))), 3));
  const startDots = new Points(startGeometry, new PointsMaterial({ color: colours.start, size: 5, sizeAttenuation: false }));
  for (const object of [pathLines, startDots]) {
    object.frustumCulled = false;
    object.renderOrder = 1;
    paths.add(object);
  }
  scene.add(paths);

  // --- The tool's overlay, rebuilt from its drawing calls at each step.
  const overlay = new Group();
  overlay.renderOrder = 3;
  scene.add(overlay);
  const circlePoints = [];
  for (let i = 0; i < 64; ++i) circlePoints.push(Math.cos(i / 32 * Math.PI), Math.sin(i / 32 * Math.PI), 0);
  const unitCircle = new BufferGeometry();
  unitCircle.setAttribute('position', new BufferAttribute(new Float32Array(circlePoints), 3));
  const circles = [];
  const overlayMaterials = new Map();
  const overlayMaterial = (code) => {
    const colour = overlayColour(code);
    if (!overlayMaterials.has(colour)) {
      overlayMaterials.set(colour, new LineBasicMaterial({ color: colour, depthTest: false, depthWrite: false }));
    }
    return overlayMaterials.get(colour);
  };
  function drawOverlay(drawing) {
    overlay.clear();
    circles.length = 0;
    let pen = [0, 0, 0];
    for (const call of drawing) {
      if (call.call === 'moveTo') {
        pen = call.point;
      } else if (call.call === 'lineTo') {
        const g = new BufferGeometry();
        g.setAttribute('position', new BufferAttribute(new Float32Array([...pen, ...call.point]), 3));
        const line = new Line(g, overlayMaterial(call.code));
        line.frustumCulled = false;
        line.renderOrder = 3;
        overlay.add(line);
        pen = call.point;
      } else if (call.call === 'circle') {
        // A circle around the pen, facing the viewer, its radius in model units.
        const ring = new LineLoop(unitCircle, overlayMaterial(call.code));
        ring.position.set(pen[0], pen[1], pen[2]);
        ring.scale.setScalar(call.radius);
        ring.frustumCulled = false;
        ring.renderOrder = 3;
        overlay.add(ring);
        circles.push(ring);
      }
    }
  }

  // --- What the view leaves out, or draws coarsely, while it moves.
  const whileMoving = { hidden: [], shown: [], hidesPaths: false };
  {
    const layerList = [...layers.values()];
    const dotObjects = [[movingDots, moving.length]];
    let cost = dotCost * moving.length;
    for (const layer of layerList) {
      cost += layer.triangles + layer.edgeIndex.length / 2;
      if (layer.dots) {
        cost += dotCost * layer.count;
        dotObjects.push([layer.dots, layer.count]);
      }
    }
    const pathCost = segments.length / 6 + dotCost * sampled.length;
    cost += pathCost;
    if (cost > movingViewBudget && pathCost > 0) {
      whileMoving.hidesPaths = true;
      cost -= pathCost;
    }
    const leaveOut = (object, objectCost) => {
      if (cost <= movingViewBudget || objectCost === 0) return;
      whileMoving.hidden.push(object);
      cost -= objectCost;
    };
    const byEdges = [...layerList].sort((a, b) => b.edgeIndex.length - a.edgeIndex.length);
    for (const layer of byEdges) leaveOut(layer.edges, layer.edgeIndex.length / 2);
    for (const [object, count] of dotObjects.sort((a, b) => b[1] - a[1])) leaveOut(object, dotCost * count);
    if (cost > movingViewBudget) {
      let triangles = 0;
      for (const layer of layerList) triangles += layer.triangles;
      for (const layer of layerList) {
        const share = Math.floor(movingViewBudget * layer.triangles / triangles);
        if (layer.triangles <= share) continue;
        // Moving points are never drawn by fixed ones, nor fixed by moving.
        const groups = new Uint8Array(layer.count);
        if (layer.edited) {
          for (const m of moving) if (pointLayers[m] === layer.number) groups[localIndex[m]] = 1;
        }
        const coarse = standInTriangles(layer.positions, layer.triangleIndex, groups, Math.max(1, share));
        if (!coarse) continue;
        const geometry = new BufferGeometry();
        geometry.setAttribute('position', layer.attribute);
        geometry.setIndex(new BufferAttribute(coarse, 1));
        const standIn = new Mesh(geometry, layer.faces.material);
        standIn.frustumCulled = false;
        standIn.visible = false;
        scene.add(standIn);
        whileMoving.hidden.push(layer.faces);
        whileMoving.shown.push(standIn);
      }
    }
  }
  timings.standIns = performance.now();

  // --- Labels of the picked points, at their marks.
  const labelBox = document.getElementById('labels');
  let labels = [];
  function setLabels(marks) {
    labelBox.textContent = '';
    const byPlace = new Map();
    for (const mark of marks) {
      const key = mark.centre.join(',');
      if (!byPlace.has(key)) byPlace.set(key, { centre: mark.centre, names: [] });
      byPlace.get(key).names.push(mark.label);
    }
    labels = [...byPlace.values()].map(({ centre, names }) => {
      const element = document.createElement('div');
      element.className = 'label';
      element.textContent = names.join(' + ') + ' (' + centre.map(number).join(', ') + ')';
      labelBox.append(element);
      return { element, centre: new Vector3(...centre) };
    });
  }

  // --- Camera and views.
  const box = { low: [Infinity, Infinity, Infinity], high: [-Infinity, -Infinity, -Infinity] };
  const widen = (x, y, z) => {
    box.low[0] = Math.min(box.low[0], x); box.low[1] = Math.min(box.low[1], y); box.low[2] = Math.min(box.low[2], z);
    box.high[0] = Math.max(box.high[0], x); box.high[1] = Math.max(box.high[1], y); box.high[2] = Math.max(box.high[2], z);
  };
  for (let i = 0; i < pointCount; ++i) widen(startPositions[i * 3], startPositions[i * 3 + 1], startPositions[i * 3 + 2]);
  {
    // A step that shifts every moving point moves their box by the shift.
    const low = [Infinity, Infinity, Infinity];
    const high = [-Infinity, -Infinity, -Infinity];
    for (let k = 0; k < moving.length; ++k) {
      for (let a = 0; a < 3; ++a) {
        low[a] = Math.min(low[a], movingStart[k * 3 + a]);
        high[a] = Math.max(high[a], movingStart[k * 3 + a]);
      }
    }
    const here = new Float64Array(3);
    for (let s = 1; s <= steps.length; ++s) {
      if (setter[s] !== s) continue;
      const moves = steps[s - 1].moves;
      if (moves.shift) {
        const d = moves.shift;
        widen(low[0] + d[0], low[1] + d[1], low[2] + d[2]);
        widen(high[0] + d[0], high[1] + d[1], high[2] + d[2]);
      } else {
        for (let k = 0; k < moving.length; ++k) {
          movingPosition(k, s, here);
          widen(here[0], here[1], here[2]);
        }
      }
    }
  }
  if (pointCount === 0) widen(0, 0, 0);
  const centre = new Vector3((box.low[0] + box.high[0]) / 2, (box.low[1] + box.high[1]) / 2, (box.low[2] + box.high[2]) / 2);
  const size = Math.max(Math.hypot(box.high[0] - box.low[0], box.high[1] - box.low[1], box.high[2] - box.low[2]), 1e-6);
  camera.near = size / 1000;
  camera.far = size * 1000;

  let controls = null;
  const views = {
    reset: { direction: [0.35, -0.45, 1], up: [0, 1, 0] },
    x: { direction: [1, 0, 0], up: [0, 1, 0] },
    y: { direction: [0, 1, 0], up: [0, 0, -1] },
    z: { direction: [0, 0, 1], up: [0, 1, 0] },
  };
  function setView(name) {
    const { direction, up } = views[name];
    const distance = size / 2 / Math.tan((camera.fov * Math.PI) / 360) * 1.15;
    camera.up.set(...up);
    camera.position.copy(new Vector3(...direction).normalize().multiplyScalar(distance).add(centre));
    camera.lookAt(centre);
    camera.updateProjectionMatrix();
    // The orbit keeps the camera's up as it finds it, so a new view gets new controls.
    if (controls) controls.dispose();
    controls = new OrbitControls(camera, renderer.domElement);
    controls.target.copy(centre);
    controls.update();
    controls.addEventListener('change', requestRender);
    controls.addEventListener('start', () => showMoving(true));
    controls.addEventListener('end', () => { if (!wheelTimer) stopMoving(); });
    showMoving(false);
    requestRender();
  }
  let viewMoving = false;
  function stopMoving() {
    showMoving(false);
    requestRender();
  }
  // Each notch of the wheel is a whole zoom to the controls, begun and ended
  // at once: the view counts as moving until the wheel has been still a while
  // (whichever of this listener and the controls' own hears the wheel first).
  const wheelStill = 250;  // milliseconds
  let wheelTimer = 0;
  renderer.domElement.addEventListener('wheel', () => {
    clearTimeout(wheelTimer);
    showMoving(true);
    wheelTimer = setTimeout(() => { wheelTimer = 0; stopMoving(); }, wheelStill);
  }, { passive: true });
  function showMoving(on) {
    viewMoving = on;
    for (const object of whileMoving.hidden) object.visible = !on;
    for (const object of whileMoving.shown) object.visible = on;
    paths.visible = showPaths.checked && !(on && whileMoving.hidesPaths);
  }

  // --- Rendering, on demand.
  let pending = false;
  function render() {
    for (const ring of circles) ring.quaternion.copy(camera.quaternion);
    renderer.render(scene, camera);
    const rect = renderer.domElement.getBoundingClientRect();
    for (const { element, centre: at } of labels) {
      const p = at.clone().project(camera);
      const visible = p.z < 1 && Math.abs(p.x) <= 1 && Math.abs(p.y) <= 1;
      element.style.display = visible && showLabels.checked ? '' : 'none';
      element.style.left = ((p.x + 1) / 2) * rect.width + 'px';
      element.style.top = ((1 - p.y) / 2) * rect.height + 'px';
    }
  }
  function requestRender() {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => { pending = false; render(); });
  }
  function resize() {
    const width = Math.max(1, view.clientWidth);
    const height = Math.max(1, view.clientHeight);
    renderer.setSize(width, height, false);
    camera.aspect = width / height;
    camera.updateProjectionMatrix();
    render();
  }

  // --- Steps.
  const slider = document.getElementById('slider');
  const where = document.getElementById('where');
  const transcript = document.getElementById('transcript');
  const panelTable = document.getElementById('panel');
  const showPaths = document.getElementById('paths');
  const showLabels = document.getElementById('show-labels');
  const panelLabels = ['Position X', 'Y', 'Z', 'Percent', 'Distance_1', '_2', 'Tavro mek'];
  const panelCells = panelLabels.map((label) => {
    const row = panelTable.insertRow();
    row.insertCell().textContent = label;
    const cell = row.insertCell();
    cell.className = 'value';
    return cell;
  });
  slider.max = String(steps.length);
  let current = -1;
  const here = new Float64Array(3);
  function setStep(s) {
    s = Math.max(0, Math.min(steps.length, Math.round(Number(s)) || 0));
    if (s === current) return;
    if (current < 0 || setter[s] !== setter[current]) {
      for (let k = 0; k < moving.length; ++k) {
        movingPosition(k, s, here);
        const m = moving[k];
        const layer = layers.get(pointLayers[m]);
        layer.positions.set(here, localIndex[m] * 3);
        layer.dirty = true;
        movingBuffer.set(here, k * 3);
      }
      for (const layer of layers.values()) {
        if (layer.dirty) layer.attribute.needsUpdate = true;
        layer.dirty = false;
      }
      movingAttribute.needsUpdate = true;
    }
    current = s;
    slider.value = String(s);
    pathGeometry.setDrawRange(0, pathEnds[s]);
    const step = s > 0 ? steps[s - 1] : null;
    drawOverlay(step ? step.drawing : []);
    setLabels(step ? step.marks : []);
    const panel = step ? step.panel : null;
    panelLabels.forEach((label, i) => { panelCells[i].textContent = panel ? panel[label] : '-'; });
    where.textContent = s === 0 ? 'start' : 'step ' + s + ' of ' + steps.length;
    transcript.textContent = step ? step.transcript : 'Before the first step: the mesh as it was loaded.';
    requestRender();
  }

  // Dragging the slider draws as a moving view does; its release (or a key)
  // ends with the 'change' that draws everything again.
  slider.addEventListener('input', () => { showMoving(true); setStep(slider.value); });
  slider.addEventListener('change', () => { showMoving(false); requestRender(); });
  document.getElementById('first').addEventListener('click', () => setStep(0));
  document.getElementById('back').addEventListener('click', () => setStep(current - 1));
  document.getElementById('next').addEventListener('click', () => setStep(current + 1));
  document.getElementById('last').addEventListener('click', () => setStep(steps.length));
  document.getElementById('reset').addEventListener('click', () => setView('reset'));
  for (const axis of ['x', 'y', 'z']) document.getElementById('view-' + axis).addEventListener('click', () => setView(axis));
  showPaths.addEventListener('change', () => { showMoving(viewMoving); requestRender(); });
  showLabels.addEventListener('change', requestRender);
  // The arrow keys step; the slider, when it has the focus, steps by itself.
  window.addEventListener('keydown', (e) => {
    if (e.target === slider) return;
    if (e.key === 'ArrowRight') setStep(current + 1);
    else if (e.key === 'ArrowLeft') setStep(current - 1);
  });

  // --- Key.
  const key = document.getElementById('key');
  const css = (c) => '#' + new Color(c).getHexString();
  const keyRows = [
    ['key', colours.editedEdge, 'layer with moving points'],
    ['key', colours.backgroundEdge, 'other layers'],
    ['dot', colours.moving, 'moving points'],
    ['dot', colours.start, 'where they started'],
    ['key', colours.path, 'their paths'],
    ['key', colours.overlay, "the tool's overlay"],
  ];
  for (const [kind, colour, text] of keyRows) {
    const row = document.createElement('div');
    const swatch = document.createElement('span');
    swatch.className = kind;
    swatch.style.background = css(colour);
    row.append(swatch, text);
    key.append(row);
  }
  document.getElementById('counts').textContent = pointCount + ' points, ' + polygonLayers.length + ' polygons, ' +
    moving.length + ' moving' + (sampled.length < moving.length ? ' (paths of ' + sampled.length + ')' : '') +
    ', ' + steps.length + ' steps';

  timings.scene = performance.now();
  new ResizeObserver(resize).observe(view);
  setView('reset');
  setStep(steps.length);
  resize();

  // Reading a pixel back waits until the frame is drawn.
  const pixel = new Uint8Array(4);
  function waitForFrame() {
    const gl = renderer.getContext();
    gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
  }

  // For scripts and tests: the page as it stands.
  window.replay = {
    stepCount: steps.length,
    get step() { return current; },
    setStep(s) { setStep(s); render(); },
    setView(name) { setView(name); render(); },
    movingPoints: Array.from(moving),
    // Where the page draws a point now: read back from its layer's buffer.
    pointPosition(point) {
      const layer = layers.get(pointLayers[point]);
      return Array.from(layer.positions.subarray(localIndex[point] * 3, localIndex[point] * 3 + 3));
    },
    panel() { return Object.fromEntries(panelLabels.map((label, i) => [label, panelCells[i].textContent])); },
    labels() { return labels.map(({ element }) => element.textContent); },
    // Page coordinates (CSS pixels) of a model point.
    project(point) {
      const rect = renderer.domElement.getBoundingClientRect();
      camera.updateMatrixWorld();  // a new view has not been rendered yet
      const p = new Vector3(...point).project(camera);
      return [rect.left + ((p.x + 1) / 2) * rect.width, rect.top + ((1 - p.y) / 2) * rect.height];
    },
    centre: centre.toArray(),  // the point the views look at
    overlayColour: css(colours.overlay),
    // Triangles and line segments in the last frame drawn.
    drawn() { return { triangles: renderer.info.render.triangles, lines: renderer.info.render.lines }; },
    // Renders now and waits for the GPU; the time it took, in milliseconds.
    renderNow() {
      const t = performance.now();
      render();
      waitForFrame();
      return performance.now() - t;
    },
  };
  waitForFrame();
  window.replay.readyAt = timings.frame = performance.now();
  window.replay.timings = timings;
}

try {
  start();
} catch (error) {
  document.getElementById('error').textContent = 'The replay cannot be shown: ' + error.message;
  throw error;
}
