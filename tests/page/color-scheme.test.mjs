// The frame follows the system's light or dark preference; the paper stays the white printed page in both.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './harness.mjs';

let browser, page, errors;
before(async () => {
  browser = await startBrowser();
  ({ page, errors } = await browser.openPage('index.html', {
    init: () => {
      localStorage.setItem('qorn_md_docs_v1', JSON.stringify([
        { id: 'a', name: '甲', content: '# 标题\n\n正文一段。\n\n- [ ] 待办\n', filePath: '', updated: 2 },
        { id: 'b', name: '乙', content: '乙', filePath: '', updated: 1 },
      ]));
    },
  }));
  await page.waitForSelector('#doc-items li.active');
  await page.evaluate(() => {
    document.getElementById('btn-print-pdf').click();
    UI.alert('提示文字');
  });
  await page.waitForSelector('#ex-stage .pdf-page');
  await page.waitForSelector('.ui-overlay .ui-msg');
});
after(() => browser.close());

// Frame text and the element whose background it stands on (the nearest painted ancestor when none is named).
const FRAME = [
  ['active tab', '.tab.active'],
  ['inactive tab', '.tab:not(.active)', '.topbar'],
  ['active list item', '#doc-items li.active'],
  ['inactive list item', '#doc-items li:not(.active)'],
  ['title field', '#doc-title'],
  ['counter', '#md-count'],
  ['button', '#btn-save-md'],
  ['primary button', '#btn-print-pdf'],
  ['toolbar button', '#md-toolbar button'],
  ['Markdown editor', '#md-editor'],
  ['HTML source editor', '#html-src'],
  ['message line', '#toast'],
  ['in-page dialog', '.ui-overlay .ui-msg'],
  ['dialog button', '.ui-overlay .ui-btn.primary'],
  ['export dialog title', '#ex-shell .ex-title'],
  ['export dialog label', '#ex-shell .ex-label'],
  ['export page chooser', '.pdf-pick'],
];

// The frame's surfaces: light in the light scheme, dark in the dark one (accent buttons keep a coloured fill).
const SURFACES = [
  ['page', 'body'],
  ['top bar', '.topbar'],
  ['document list', '.doc-list'],
  ['toolbar', '#md-toolbar'],
  ['editor', '#md-editor'],
  ['in-page dialog box', '.ui-box'],
  ['export dialog', '#ex-shell'],
];

// The paper: what it shows, and its background, are the same in both schemes.
const PAPER = [
  ['Markdown preview', '#md-preview'],
  ['Markdown preview paragraph', '#md-preview p'],
  ['Markdown preview task box', '#md-preview input[type="checkbox"]'],
  ['HTML editing region', '#html-editor'],
  ['export page', '#ex-stage .pdf-page'],
  ['export page text', '#ex-stage .pdf-page p'],
];

function read(selectors) {
  return page.evaluate((rows) => {
    // A control that eases between colours is read at the end of its transition.
    document.getAnimations().forEach((animation) => animation.finish());
    const painted = (el) => {
      for (let node = el; node; node = node.parentElement) {
        const bg = getComputedStyle(node).backgroundColor;
        if (!/rgba\(.*, 0\)$|transparent/.test(bg)) return bg;
      }
      return 'rgb(255, 255, 255)';
    };
    return Object.fromEntries(rows.map(([name, selector, on]) => {
      const el = document.querySelector(selector);
      if (!el) return [name, null];
      const style = getComputedStyle(el);
      return [name, {
        color: style.color,
        background: painted(on ? document.querySelector(on) : el),
        scheme: style.colorScheme,
      }];
    }));
  }, selectors);
}

function luminance(rgb) {
  const [r, g, b] = rgb.match(/\d+(\.\d+)?/g).slice(0, 3).map((v) => {
    const c = Number(v) / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}
function contrast(a, b) {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

async function inScheme(colorScheme, selectors) {
  await page.emulateMedia({ colorScheme });
  assert.equal(await page.evaluate(() => matchMedia('(prefers-color-scheme: dark)').matches), colorScheme === 'dark');
  return read(selectors);
}

test('every frame element changes with the scheme and keeps its text readable', async () => {
  const light = await inScheme('light', [...FRAME, ...SURFACES]);
  const dark = await inScheme('dark', [...FRAME, ...SURFACES]);
  for (const [name] of FRAME) {
    assert.ok(light[name] && dark[name], `${name} is on the page`);
    assert.notEqual(dark[name].background, light[name].background, `${name}: background`);
    assert.notEqual(dark[name].color, light[name].color, `${name}: text`);
    const ratio = contrast(dark[name].color, dark[name].background);
    assert.ok(ratio >= 4.5, `${name}: dark contrast ${ratio.toFixed(2)} (${dark[name].color} on ${dark[name].background})`);
  }
  for (const [name, selector] of SURFACES) {
    const [lightBg, darkBg] = [light, dark].map((scheme) => luminance(scheme[name].background));
    assert.ok(lightBg > 0.8 && darkBg < 0.02, `${name} (${selector}): light ${lightBg.toFixed(3)}, dark ${darkBg.toFixed(3)}`);
  }
  assert.deepEqual(errors, []);
});

test('the paper is white with its own colours in both schemes', async () => {
  const light = await inScheme('light', PAPER);
  const dark = await inScheme('dark', PAPER);
  for (const [name] of PAPER) {
    assert.ok(light[name], `${name} is on the page`);
    assert.deepEqual([dark[name].color, dark[name].background], [light[name].color, light[name].background], name);
    assert.equal(dark[name].background, 'rgb(255, 255, 255)', `${name}: background`);
  }
  assert.equal(dark['Markdown preview paragraph'].color, 'rgb(36, 41, 47)');
  // Native controls on the paper are drawn as on a light page.
  assert.equal(dark['Markdown preview task box'].scheme, 'light');
});

test('the light frame keeps its design colours', async () => {
  const light = await inScheme('light', FRAME);
  const DESIGN = [
    ['active tab', 'rgb(29, 78, 216)', 'rgb(239, 244, 255)'],
    ['button', 'rgb(31, 41, 55)', 'rgb(255, 255, 255)'],
    ['primary button', 'rgb(255, 255, 255)', 'rgb(29, 78, 216)'],
    ['Markdown editor', 'rgb(49, 54, 63)', 'rgb(252, 253, 254)'],
    ['message line', 'rgb(255, 255, 255)', 'rgb(31, 41, 55)'],
    ['in-page dialog', 'rgb(31, 41, 55)', 'rgb(255, 255, 255)'],
  ];
  for (const [name, color, background] of DESIGN) {
    assert.deepEqual([light[name].color, light[name].background], [color, background], name);
  }
});
