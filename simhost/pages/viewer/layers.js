// The mesh's layers: one position buffer each (scene coordinates, see
// frame.js), shared by its faces, edges and points; polygons drawn as fans
// of triangles with their outlines, each edge once.
import {
  BufferAttribute, BufferGeometry, DoubleSide, Group, LineBasicMaterial, LineSegments, Mesh, MeshLambertMaterial, Points,
  PointsMaterial,
} from 'three';
import { colours } from './colours.js';

function countLayers(mesh) {
  const layers = new Map();
  const layerOf = (number) => {
    let layer = layers.get(number);
    if (!layer) {
      layer = { number, name: mesh.layerNames.get(number) ?? String(number), count: 0, triangles: 0, edited: false,
                dirty: false };
      layers.set(number, layer);
    }
    return layer;
  };
  const { pointLayers, polygonLayers, polygonSizes } = mesh;
  const localIndex = new Uint32Array(pointLayers.length);
  for (let i = 0; i < pointLayers.length; ++i) localIndex[i] = layerOf(pointLayers[i]).count++;
  for (let p = 0; p < polygonLayers.length; ++p) {
    const layer = layerOf(polygonLayers[p]);
    if (polygonSizes[p] >= 3) layer.triangles += polygonSizes[p] - 2;
  }
  return { layers, localIndex };
}

// Polygons as fans of triangles, and their outlines: an edge shared by two
// polygons is drawn once. The edges are found without a table of every
// edge: each is filed under its lower end (counted, then placed), and only
// a point's own few are compared.
function fillPolygons(mesh, layers, localIndex) {
  const { polygonLayers, polygonSizes, polygonPoints } = mesh;
  const pointCount = localIndex.length;
  for (const layer of layers.values()) {
    layer.triangleIndex = new Uint32Array(layer.triangles * 3);
    layer.triangles = 0;
  }
  // Each polygon's outline: 2 points one edge, 3 or more as many as points.
  const outline = (size) => (size === 2 ? 1 : size >= 3 ? size : 0);
  const starts = new Uint32Array(pointCount + 1);
  for (let p = 0, first = 0; p < polygonLayers.length; first += polygonSizes[p], ++p) {
    const size = polygonSizes[p];
    for (let k = 0; k < outline(size); ++k) {
      const a = polygonPoints[first + k];
      const b = polygonPoints[first + (k + 1) % size];
      ++starts[Math.min(a, b) + 1];
    }
  }
  for (let i = 0; i < pointCount; ++i) starts[i + 1] += starts[i];
  const filled = starts.slice(0, pointCount);
  const higher = new Uint32Array(starts[pointCount]);
  for (let p = 0, first = 0; p < polygonLayers.length; first += polygonSizes[p], ++p) {
    const layer = layers.get(polygonLayers[p]);
    const size = polygonSizes[p];
    const index = layer.triangleIndex;
    const v0 = localIndex[polygonPoints[first]];
    for (let k = 1; k + 1 < size; ++k) {
      const at = layer.triangles++ * 3;
      index[at] = v0;
      index[at + 1] = localIndex[polygonPoints[first + k]];
      index[at + 2] = localIndex[polygonPoints[first + k + 1]];
    }
    for (let k = 0; k < outline(size); ++k) {
      const a = polygonPoints[first + k];
      const b = polygonPoints[first + (k + 1) % size];
      higher[filled[Math.min(a, b)]++] = Math.max(a, b);
    }
  }
  // The distinct edges of each point, in each layer's own numbering.
  const edges = new Map([...layers.keys()].map((n) => [n, []]));
  const { pointLayers } = mesh;
  for (let lo = 0; lo < pointCount; ++lo) {
    const list = edges.get(pointLayers[lo]);
    for (let e = starts[lo]; e < starts[lo + 1]; ++e) {
      let seen = false;
      for (let f = starts[lo]; f < e && !seen; ++f) seen = higher[f] === higher[e];
      if (!seen) list.push(localIndex[lo], localIndex[higher[e]]);
    }
  }
  for (const layer of layers.values()) layer.edgeIndex = new Uint32Array(edges.get(layer.number));
}

// The layers of a decoded mesh (data.js), their points placed in `frame`.
// Returns the layers by number and, for each point of the mesh, its layer
// and its index in that layer's buffer.
export function buildLayers(mesh, frame) {
  const { layers, localIndex } = countLayers(mesh);
  const { pointLayers } = mesh;
  for (const layer of layers.values()) layer.positions = new Float32Array(layer.count * 3);
  const all = new Uint32Array(pointLayers.length);
  for (let i = 0; i < all.length; ++i) all[i] = i;
  setPoints({ layers, pointLayers, localIndex, frame }, all, mesh.positions);
  for (const layer of layers.values()) layer.dirty = false;
  fillPolygons(mesh, layers, localIndex);
  const layered = { layers, localIndex, pointLayers, frame, pointCount: pointLayers.length };
  return layered;
}

// Moves a point of the mesh to a model position; the part of the layer's
// buffer that changed is uploaded by flushLayers.
export function setPoint(layered, point, x, y, z, scratch = new Float64Array(3)) {
  const layer = layered.layers.get(layered.pointLayers[point]);
  layered.frame.toScene(x, y, z, scratch);
  const local = layered.localIndex[point];
  const p = layer.positions;
  p[local * 3] = scratch[0]; p[local * 3 + 1] = scratch[1]; p[local * 3 + 2] = scratch[2];
  if (!layer.dirty) { layer.dirty = true; layer.low = local; layer.high = local; }
  else if (local < layer.low) layer.low = local;
  else if (local > layer.high) layer.high = local;
}

// Moves the points `points` to the model positions `to` (x y z each), as
// setPoint does one at a time; `model`, when given, takes the positions
// too (x y z per point of the mesh).
export function setPoints(layered, points, to, model = null) {
  const { layers, pointLayers, localIndex, frame } = layered;
  const [ox, oy, oz] = frame.origin;
  const unit = frame.unit;
  let number = -1;
  let layer = null;
  let buffer = null;
  for (let k = 0; k < points.length; ++k) {
    const i = points[k];
    const x = to[k * 3];
    const y = to[k * 3 + 1];
    const z = to[k * 3 + 2];
    if (model) { model[i * 3] = x; model[i * 3 + 1] = y; model[i * 3 + 2] = z; }
    if (pointLayers[i] !== number) {
      number = pointLayers[i];
      layer = layers.get(number);
      buffer = layer.positions;
    }
    const local = localIndex[i];
    buffer[local * 3] = (x - ox) / unit;
    buffer[local * 3 + 1] = (y - oy) / unit;
    buffer[local * 3 + 2] = (z - oz) / unit;
    if (!layer.dirty) { layer.dirty = true; layer.low = local; layer.high = local; }
    else if (local < layer.low) layer.low = local;
    else if (local > layer.high) layer.high = local;
  }
}

export function flushLayers(layered) {
  for (const layer of layered.layers.values()) {
    if (!layer.dirty) continue;
    if (layer.attribute) {
      layer.attribute.addUpdateRange(layer.low * 3, (layer.high - layer.low + 1) * 3);
      layer.attribute.needsUpdate = true;
    }
    layer.dirty = false;
  }
}

// Where the page draws a point now, in model coordinates: read back from
// its layer's buffer.
export function drawnPosition(layered, point) {
  const layer = layered.layers.get(layered.pointLayers[point]);
  const at = layered.localIndex[point] * 3;
  return layered.frame.toModel(layer.positions[at], layer.positions[at + 1], layer.positions[at + 2]);
}

// The look of a layer: 'edited' (blue, in front where layers share a
// plane), 'other' (grey) or 'hidden'.
export function setLayerLook(layer, look) {
  const edited = look === 'edited';
  layer.edited = edited;
  const faces = layer.faces.material;
  faces.color.set(edited ? colours.editedFace : colours.backgroundFace);
  faces.polygonOffsetFactor = edited ? 1 : 2;
  faces.polygonOffsetUnits = edited ? 1 : 4;
  const edge = edited ? colours.editedEdge : colours.backgroundEdge;
  layer.edges.material.color.set(edge);
  if (layer.dots) layer.dots.material.color.set(edge);
  layer.group.visible = look !== 'hidden';
}

// The layer's faces, edges and (for points without polygons) dots, added
// to the scene in a group of the layer's own (its `group`, where a coarse
// stand-in joins them), with the look set by each layer's `edited`.
export function addLayerObjects(scene, layered) {
  for (const layer of layered.layers.values()) {
    const geometry = new BufferGeometry();
    layer.attribute = new BufferAttribute(layer.positions, 3);
    geometry.setAttribute('position', layer.attribute);
    geometry.setIndex(new BufferAttribute(layer.triangleIndex, 1));
    // Faces sit behind their edges, polygon offsets pushing them back.
    layer.faces = new Mesh(geometry, new MeshLambertMaterial({ side: DoubleSide, flatShading: true, polygonOffset: true }));
    const edgeGeometry = new BufferGeometry();
    edgeGeometry.setAttribute('position', layer.attribute);
    edgeGeometry.setIndex(new BufferAttribute(layer.edgeIndex, 1));
    layer.edges = new LineSegments(edgeGeometry, new LineBasicMaterial());
    const objects = [layer.faces, layer.edges];
    if (layer.triangleIndex.length === 0 && layer.edgeIndex.length === 0) {
      // Points without polygons: shown as dots.
      const dotGeometry = new BufferGeometry();
      dotGeometry.setAttribute('position', layer.attribute);
      layer.dots = new Points(dotGeometry, new PointsMaterial({ size: 3, sizeAttenuation: false }));
      objects.push(layer.dots);
    }
    layer.group = new Group();
    for (const object of objects) {
      object.frustumCulled = false;  // points move out of the bounds computed at the start
      layer.group.add(object);
    }
    scene.add(layer.group);
    setLayerLook(layer, layer.edited ? 'edited' : 'other');
  }
}
