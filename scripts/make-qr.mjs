// Draws the support dialog's QR image from the web-site address in the workbench page's link.
import { readFileSync } from 'node:fs';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import QRCode from 'qrcode';

const ui = join(dirname(fileURLToPath(import.meta.url)), '..', 'ui');
const page = readFileSync(join(ui, 'index.html'), 'utf8');
const site = /<a id="site-link"[^>]*\shref="([^"]+)"/.exec(page)?.[1];
if (!site) throw new Error('site-link href not found in ui/index.html');
await QRCode.toFile(join(ui, 'assets', 'img', 'wecom-qr.png'), site, { width: 236, margin: 2 });
console.log(`wecom-qr.png encodes ${site}`);
