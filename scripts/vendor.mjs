// Copies the page's third-party files from node_modules into ui/vendor under the names the page loads.
import { copyFileSync, mkdirSync, existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const nm = join(root, 'node_modules');
const out = join(root, 'ui', 'vendor');

export const VENDOR_FILES = [
  ['markdown-it/dist/markdown-it.min.js', 'md/markdown-it.min.js'],
  ['markdown-it-task-lists/dist/markdown-it-task-lists.min.js', 'md/markdown-it-task-lists.min.js'],
  ['markdown-it-footnote/dist/markdown-it-footnote.min.js', 'md/markdown-it-footnote.min.js'],
  ['markdown-it-deflist/dist/markdown-it-deflist.min.js', 'md/markdown-it-deflist.min.js'],
  ['markdown-it-anchor/dist/markdownItAnchor.umd.js', 'md/markdown-it-anchor.umd.js'],
  ['@highlightjs/cdn-assets/highlight.min.js', 'md/highlight.min.js'],
  ['@highlightjs/cdn-assets/styles/github.min.css', 'md/hljs-github.min.css'],
  ['dompurify/dist/purify.min.js', 'purify.min.js'],
  ['jspdf/dist/jspdf.umd.min.js', 'jspdf.umd.min.js'],
  ['html2canvas/dist/html2canvas.min.js', 'html2canvas.min.js'],
];

for (const [from, to] of VENDOR_FILES) {
  const src = join(nm, from);
  if (!existsSync(src)) {
    console.error(`vendor: ${from} is missing; run npm ci first`);
    process.exit(1);
  }
  const dest = join(out, to);
  // Unchanged files keep their time stamps, so the host's embedded table is not rebuilt for nothing.
  if (existsSync(dest) && readFileSync(dest).equals(readFileSync(src))) continue;
  mkdirSync(dirname(dest), { recursive: true });
  copyFileSync(src, dest);
}
console.log(`vendor: ${VENDOR_FILES.length} files copied to ui/vendor`);
