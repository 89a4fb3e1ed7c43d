// What the view leaves out, or draws coarsely, while it moves.
//
// While the view moves, the page draws at most about `movingViewBudget`, so
// that big meshes keep up with the pointer: a triangle or a line segment
// counts one, a dot three (a browser that draws on the processor spends
// about as long on each). Beyond it the paths, then the edges, then the
// dots are left out until what is left fits; faces that still do not fit
// are drawn as coarse stand-ins of this many triangles in all, shared out
// by the layers' sizes.
import { BufferAttribute, BufferGeometry, Mesh } from 'three';
import { standInTriangles } from '../stand_in.js';

const movingViewBudget = 30000;
export const dotCost = 3;

// A coarse stand-in for each layer whose share of the budget its faces
// exceed; `groupsOf(layer)` tells which of its points (0 to 255 each) a
// stand-in must never draw by one another (moving and fixed points).
function standIns(layers, groupsOf, plan) {
  let triangles = 0;
  for (const layer of layers) triangles += layer.triangles;
  for (const layer of layers) {
    const share = Math.floor(movingViewBudget * layer.triangles / triangles);
    if (layer.triangles <= share) continue;
    const coarse = standInTriangles(layer.positions, layer.triangleIndex, groupsOf(layer), Math.max(1, share));
    if (!coarse) continue;
    const geometry = new BufferGeometry();
    geometry.setAttribute('position', layer.attribute);
    geometry.setIndex(new BufferAttribute(coarse, 1));
    const standIn = new Mesh(geometry, layer.faces.material);
    standIn.frustumCulled = false;
    standIn.visible = false;
    layer.group.add(standIn);
    plan.hidden.push(layer.faces);
    plan.shown.push(standIn);
  }
}

// The plan for `layers` (as layers.js makes them), other `dots` ([object,
// number of dots] each) and paths of `pathCost`. `plan.show(on)` switches
// between the moving and the still drawing; `plan.hidesPaths` tells whether
// the paths are left out while moving.
export function planWhileMoving({ layers, dots = [], pathCost = 0, groupsOf }) {
  const plan = { hidden: [], shown: [], hidesPaths: false };
  const dotObjects = [...dots];
  let cost = dots.reduce((sum, [, count]) => sum + dotCost * count, 0);
  for (const layer of layers) {
    cost += layer.triangles + layer.edgeIndex.length / 2;
    if (layer.dots) {
      cost += dotCost * layer.count;
      dotObjects.push([layer.dots, layer.count]);
    }
  }
  cost += pathCost;
  if (cost > movingViewBudget && pathCost > 0) {
    plan.hidesPaths = true;
    cost -= pathCost;
  }
  const leaveOut = (object, objectCost) => {
    if (cost <= movingViewBudget || objectCost === 0) return;
    plan.hidden.push(object);
    cost -= objectCost;
  };
  const byEdges = [...layers].sort((a, b) => b.edgeIndex.length - a.edgeIndex.length);
  for (const layer of byEdges) leaveOut(layer.edges, layer.edgeIndex.length / 2);
  for (const [object, count] of dotObjects.sort((a, b) => b[1] - a[1])) leaveOut(object, dotCost * count);
  if (cost > movingViewBudget) standIns(layers, groupsOf, plan);
  plan.show = (on) => {
    for (const object of plan.hidden) object.visible = !on;
    for (const object of plan.shown) object.visible = on;
  };
  return plan;
}
