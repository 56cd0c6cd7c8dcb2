// What the page knows of the file a document is bound to: the stamp it was last read or written with, the form it
// was read in, and the questions and messages about them.
'use strict';

var BoundFile = (function () {
  var EOLS = ['lf', 'crlf', 'cr'];
  var ENCODING_NAMES = { 'utf-8': 'UTF-8', gbk: 'GBK', gb18030: 'GB18030', 'utf-16le': 'UTF-16 LE', 'utf-16be': 'UTF-16 BE' };
  // Runs of bad bytes named in the message about a file that is not all valid text.
  var NAMED_FAULTS = 5;

  // ---- the record ----
  // A bound document keeps, beside `filePath`, the file's stamp when it was last read or written (`fileStamp`:
  // { mtimeMs, size }) and the form it was read in (`fileForm`: { encoding, bom, eol, mixed }, see TextReader). Both
  // are stored with the document, so the question about a file changed on disk comes also after a restart, and the
  // file is written back as it was.

  // A stamp or a form from storage, kept only when it has the shape the page writes.
  function storedStamp(value) {
    var fits = !!value && typeof value === 'object' && typeof value.mtimeMs === 'number' && isFinite(value.mtimeMs) &&
      typeof value.size === 'number' && value.size >= 0;
    return fits ? { mtimeMs: value.mtimeMs, size: value.size } : null;
  }

  function storedForm(value) {
    var fits = !!value && typeof value === 'object' && typeof value.encoding === 'string' &&
      /^[a-z0-9._:-]{1,40}$/i.test(value.encoding) && EOLS.indexOf(value.eol) >= 0;
    return fits ? { encoding: value.encoding, bom: value.bom === true, eol: value.eol, mixed: value.mixed === true } : null;
  }

  // Binds `doc` to a disk file the file bridge read (its `diskPath`, `diskStamp` and `diskForm`).
  function bind(doc, file) {
    doc.filePath = file.diskPath;
    doc.fileStamp = file.diskStamp || null;
    doc.fileForm = file.diskForm || null;
  }

  // After a save `doc` is bound to where it went and knows what the file is now; true when that changed it.
  function follow(doc, res) {
    if (!res.ok || res.web || !res.path) return false;
    doc.filePath = res.path;
    if (res.stamp) doc.fileStamp = res.stamp;
    if (res.form) doc.fileForm = res.form;
    return true;
  }

  // ---- the form ----

  function encodingName(encoding) {
    return ENCODING_NAMES[encoding] || String(encoding).toUpperCase();
  }

  // A page built by the workbench declares UTF-8; written in another encoding it declares that one instead (a page in
  // UTF-16 has its byte-order mark, which wins).
  function declared(content, mime, form) {
    if (!form || /^utf-/.test(form.encoding) || !/^text\/html/.test(mime)) return content;
    return content.replace(/<meta charset="UTF-8">/i, '<meta charset="' + form.encoding + '">');
  }

  function asUtf8(form) {
    return { encoding: 'utf-8', bom: false, eol: form.eol, mixed: form.mixed };
  }

  // Before text that the file's encoding cannot hold (`place`: { line, column, character }, line 0 when the host knows
  // no such encoding) is written as UTF-8, the user says so; nothing is written before. Resolves true for UTF-8.
  function askUtf8(name, path, form, place) {
    var encoding = encodingName(form.encoding);
    var why = place.line
      ? '现在的内容里有 ' + encoding + ' 写不下的字符：第 ' + place.line + ' 行第 ' + place.column + ' 个字符「' +
        place.character + '」。'
      : 'Dovetome 没法按 ' + encoding + ' 写出文件。';
    return UI.confirm(
      '「' + name + '」原来是 ' + encoding + ' 编码，' + why + '\n' + path +
        '\n\n要改用 UTF-8 保存吗？改用后这个文件以后都按 UTF-8 保存；取消则什么都不写入。',
      { okText: '改用 UTF-8 保存', cancelText: '取消' }
    ).then(function (choice) {
      return choice === true;
    });
  }

  function hex(bytes) {
    return bytes.map(function (b) { return (b < 16 ? '0' : '') + b.toString(16).toUpperCase(); }).join(' ');
  }

  // The one wording for a file opened from disk whose bytes are not all valid text (its `damage` is what TextReader
  // saw): where the bad bytes are, and that the file was not bound, so 保存 never writes the replacements over it.
  function damagedMessage(file) {
    var seen = file.damage;
    var encoding = encodingName(seen.form.encoding);
    var head = seen.known
      ? '「' + file.name + '」不是完全有效的 ' + encoding + ' 文本'
      : '「' + file.name + '」的字节不符合能识别的任何编码（UTF-8、GBK/GB18030、UTF-16），已按 ' + encoding + ' 显示';
    var places = seen.replaced.slice(0, NAMED_FAULTS).map(function (f) {
      return '· 第 ' + f.line + ' 行，文件第 ' + (f.offset + 1) + ' 个字节起：' + hex(f.bytes) +
        (f.length > f.bytes.length ? ' …（共 ' + f.length + ' 个字节）' : '');
    });
    if (seen.replaced.length > NAMED_FAULTS) places.push('· ……共 ' + seen.replaced.length + ' 处');
    return head + '，无法识别的字节已显示为 \uFFFD（U+FFFD）' + (places.length ? '：\n' + places.join('\n') : '。') +
      '\n为了不改坏原文件，它作为副本打开，没有关联源文件：原文件不会被覆盖，保存时会让你另选位置。';
  }

  return {
    storedStamp: storedStamp,
    storedForm: storedForm,
    bind: bind,
    follow: follow,
    declared: declared,
    asUtf8: asUtf8,
    askUtf8: askUtf8,
    damagedMessage: damagedMessage,
  };
})();
