// Copies the page's third-party files from node_modules into ui/vendor under the names the page loads.
import { mkdirSync, existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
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
  ['katex/dist/katex.min.js', 'katex/katex.min.js'],
  ['katex/dist/katex.min.css', 'katex/katex.min.css'],
  // Loaded only when a document holds a diagram.
  ['mermaid/dist/mermaid.min.js', 'mermaid.min.js'],
  // The sheet names each font in woff2 first, which every engine the page runs in reads; the other formats stay out.
  ...readdirSync(join(nm, 'katex/dist/fonts')).filter((name) => name.endsWith('.woff2'))
    .map((name) => [`katex/dist/fonts/${name}`, `katex/fonts/${name}`]),
];

// Packages that ship only ES modules, bundled by esbuild into one script each: the entry module under
// scripts/bundles sets the page's global.
export const VENDOR_BUNDLES = [
  ['markdown-it-cjk-friendly.mjs', 'md/markdown-it-cjk-friendly.min.js'],
  ['codemirror.mjs', 'cm/codemirror.min.js'],
];

// Unchanged files keep their time stamps, so the host's embedded table is not rebuilt for nothing.
function writeIfChanged(dest, bytes) {
  if (existsSync(dest) && readFileSync(dest).equals(bytes)) return;
  mkdirSync(dirname(dest), { recursive: true });
  writeFileSync(dest, bytes);
}

for (const [from, to] of VENDOR_FILES) {
  const src = join(nm, from);
  if (!existsSync(src)) {
    console.error(`vendor: ${from} is missing; run npm ci first`);
    process.exit(1);
  }
  writeIfChanged(join(out, to), readFileSync(src));
}

const { buildSync } = await import('esbuild');
for (const [entry, to] of VENDOR_BUNDLES) {
  const built = buildSync({
    entryPoints: [join(root, 'scripts', 'bundles', entry)],
    bundle: true, format: 'iife', minify: true, write: false, legalComments: 'inline',
  });
  writeIfChanged(join(out, to), Buffer.from(built.outputFiles[0].contents));
}
console.log(`vendor: ${VENDOR_FILES.length} files copied and ${VENDOR_BUNDLES.length} bundled to ui/vendor`);
