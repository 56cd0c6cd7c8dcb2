// Comparing pictures of pages: raw pixels through ImageMagick, and the share of inked pixels two pictures disagree on.
import { execFile } from './harness.mjs';

// The raw RGB bytes of an image, through ImageMagick: `args` name the image and what is done to it.
export async function rgb(...args) {
  const { stdout } = await execFile('convert', [...args, '-depth', '8', 'rgb:-'], { encoding: 'buffer', maxBuffer: 1 << 26 });
  return stdout;
}

// How two pictures of the same size differ: `inked` pixels are darker than 200 in some channel in either picture;
// a pixel has `changed` when a colour channel differs by more than `levels`; `share` is changed over inked.
export function difference(a, b, levels) {
  let inked = 0;
  let changed = 0;
  for (let i = 0; i < a.length; i += 3) {
    let d = 0;
    let dark = false;
    for (let k = i; k < i + 3; k++) {
      d = Math.max(d, Math.abs(a[k] - b[k]));
      dark = dark || a[k] < 200 || b[k] < 200;
    }
    if (dark) inked += 1;
    if (d > levels) changed += 1;
  }
  return { inked, changed, share: changed / Math.max(1, inked) };
}
