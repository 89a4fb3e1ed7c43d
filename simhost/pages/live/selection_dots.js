// The selected points as dots, drawn from their layers' own buffers (so
// that they follow every move) through an index of the selected points.
import { BufferAttribute, BufferGeometry, Points, PointsMaterial } from 'three';
import { colours } from '../viewer/colours.js';
import { uint8s } from '../viewer/data.js';

export function createSelectionDots(scene, layered) {
  const dots = new Map();
  for (const layer of layered.layers.values()) {
    const geometry = new BufferGeometry();
    geometry.setAttribute('position', layer.attribute);
    geometry.setIndex(new BufferAttribute(new Uint32Array(0), 1));
    const points = new Points(geometry, new PointsMaterial({ color: colours.moving, size: 7, sizeAttenuation: false }));
    points.frustumCulled = false;
    points.renderOrder = 2;
    layer.group.add(points);
    dots.set(layer.number, geometry);
  }
  let last = null;
  let selected = new Uint8Array(layered.pointCount);
  let count = 0;
  return {
    // The selection as the state gives it: one byte per point, 1 if
    // selected, as base64 text (a whole state) or bytes (a step's answer).
    update(pointSelected) {
      if (pointSelected === last) return false;
      last = pointSelected;
      const bytes = typeof pointSelected === 'string' ? uint8s(pointSelected) :
        pointSelected ?? new Uint8Array(layered.pointCount);
      selected = bytes;
      count = 0;
      const byLayer = new Map([...dots.keys()].map((n) => [n, []]));
      for (let i = 0; i < bytes.length; ++i) {
        if (bytes[i]) { byLayer.get(layered.pointLayers[i]).push(layered.localIndex[i]); ++count; }
      }
      for (const [n, local] of byLayer) dots.get(n).setIndex(new BufferAttribute(new Uint32Array(local), 1));
      return true;
    },
    count: () => count,
    isSelected: (point) => selected[point] === 1,
    // 1 for the layer's selected points, 0 for the rest.
    groups(layer) {
      const groups = new Uint8Array(layer.count);
      for (let i = 0; i < selected.length; ++i) {
        if (selected[i] && layered.pointLayers[i] === layer.number) groups[layered.localIndex[i]] = 1;
      }
      return groups;
    },
  };
}
