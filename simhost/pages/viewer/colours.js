// The page's colours, as in the picture where the picture has them.
import { Color } from 'three';

export const colours = {
  paper: 0xffffff,
  backgroundFace: 0xe6e6e6,
  backgroundEdge: 0x8c8c8c,
  editedFace: 0xcce0ff,
  editedEdge: 0x3359b3,
  moving: 0x0d4dd9,
  start: 0x8c9ecc,
  path: 0xe69500,
  overlay: 0xd91a1a,
  handle: 0x1a1a1a,
  selected: 0xe66b00,
};

// The colour as CSS text.
export const css = (c) => '#' + new Color(c).getHexString();
