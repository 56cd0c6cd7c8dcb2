// What a conversion to Markdown loses of a page: counted in the page against its rendering by the engine.

// Runs in a page that has MdEngine: { html, md } in, counts out. Words are runs of letters and digits (a Han character
// on its own), read text by text and counted with their repeats; link targets and picture sources likewise, their
// escapes decoded. A code block counts as kept when its text (each code element's, where it holds several) stands in
// the rendering's code blocks, a table cell when its text stands in one of the rendering's cells; white space is left
// out of both, as line breaks and indentation may move. Script, style and the like hold no content.
export function countLosses({ html, md }) {
  const SKIP = 'script,style,template,noscript,title,head';
  const WORD = /\p{Script=Han}|[\p{L}\p{N}]+/gu;
  const squeeze = (t) => t.replace(/\s+/g, '');
  // An address as the browser takes it: without line breaks and tabs, and trimmed.
  const decode = (u) => {
    const url = u.replace(/[\t\n\r]/g, '').trim();
    try {
      return decodeURI(url);
    } catch (e) {
      return url;
    }
  };
  const body = (text) => {
    const root = new DOMParser().parseFromString(text, 'text/html').body;
    root.querySelectorAll(SKIP).forEach((n) => n.remove());
    return root;
  };
  const tally = (items) => items.reduce((m, k) => m.set(k, (m.get(k) || 0) + 1), new Map());
  const missing = (want, have) => {
    const got = tally(have);
    let lost = 0;
    tally(want).forEach((n, k) => { lost += Math.max(0, n - (got.get(k) || 0)); });
    return lost;
  };
  // Word by word in each text, so that where elements meet counts as a break on both sides; a Han character is a word.
  const words = (root) => {
    const found = [];
    const walker = root.ownerDocument.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) found.push(...(n.nodeValue.match(WORD) || []));
    return found;
  };
  const links = (root) => [...root.querySelectorAll('a[href]')].map((a) => a.getAttribute('href'))
    .filter((h) => !/^\s*(javascript|vbscript):/i.test(h)).map(decode);
  const pictures = (root) => [...root.querySelectorAll('img[src]')].map((i) => decode(i.getAttribute('src')));
  const codeOf = (pre) => {
    const codes = [...pre.children].filter((c) => c.tagName === 'CODE');
    return (codes.length > 1 ? codes : [pre]).map((c) => squeeze(c.textContent)).filter(Boolean);
  };

  const input = body(html);
  const output = body(MdEngine.render(md));
  const outCode = [...output.querySelectorAll('pre')].map((p) => squeeze(p.textContent)).join('\u0000');
  const outCells = [...output.querySelectorAll('td,th')].map((c) => squeeze(c.textContent));
  return {
    words: missing(words(input), words(output)),
    links: missing(links(input), links(output)),
    code: [...input.querySelectorAll('pre')].flatMap(codeOf).filter((c) => !outCode.includes(c)).length,
    cells: [...input.querySelectorAll('td,th')].map((c) => squeeze(c.textContent))
      .filter((c) => c && !outCells.some((o) => o.includes(c))).length,
    pictures: missing(pictures(input), pictures(output)),
  };
}
