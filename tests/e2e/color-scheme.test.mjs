// The host's page sees the GTK dark preference as prefers-color-scheme, and its frame turns dark with it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startHost, START_URL } from './harness.mjs';

// GTK reads settings.ini from the user's configuration folder when no settings daemon runs.
const gtkSettings = (lines) => (dirs) => {
  mkdirSync(join(dirs.config, 'gtk-3.0'), { recursive: true });
  writeFileSync(join(dirs.config, 'gtk-3.0', 'settings.ini'), `[Settings]\n${lines}\n`);
};

const CASES = [
  { name: 'no preference', dark: false },
  { name: 'GTK_THEME=Adwaita:dark', env: { GTK_THEME: 'Adwaita:dark' }, dark: true },
  { name: 'GTK_THEME=Adwaita-dark', env: { GTK_THEME: 'Adwaita-dark' }, dark: true },
  { name: 'gtk-application-prefer-dark-theme in settings.ini',
    prepare: gtkSettings('gtk-application-prefer-dark-theme=1'), dark: true },
  { name: 'a theme name ending in -dark in settings.ini', prepare: gtkSettings('gtk-theme-name=Adwaita-dark'), dark: true },
];

for (const row of CASES) {
  test(`${row.name}: the page's colour scheme is ${row.dark ? 'dark' : 'light'}`, async () => {
    const host = await startHost({ env: row.env, prepare: row.prepare });
    try {
      await host.navigate(START_URL);
      const seen = await host.execute(`return {
        dark: matchMedia('(prefers-color-scheme: dark)').matches,
        page: getComputedStyle(document.body).backgroundColor,
        paper: getComputedStyle(document.getElementById('md-preview')).backgroundColor,
      }`);
      assert.deepEqual(seen, {
        dark: row.dark,
        page: row.dark ? 'rgb(15, 20, 28)' : 'rgb(244, 246, 250)',
        paper: 'rgb(255, 255, 255)',
      });
    } finally {
      await host.close();
    }
  });
}
