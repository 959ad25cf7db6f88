// Reads the documents of a JSON array of strings with the npm json5 package and prints, for each,
// {"ok": false}, or {"ok": true, "value": ...} with numbers that JSON cannot hold written as
// {"$number": "Infinity" | "-Infinity" | "NaN"}, and "loneSurrogate": true when a string of the
// value holds a UTF-16 surrogate without its partner (which has no UTF-8 form).
// Usage: node reference.js JSON5_PACKAGE_DIR DOCUMENTS.json
'use strict';
const fs = require('fs');
const JSON5 = require(process.argv[2]);
// The package warns about raw line separators in strings; only the results matter here.
console.warn = () => {};

const lone = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

function encode(value, flags) {
  if (typeof value === 'number') {
    return Number.isFinite(value) ? value : {$number: String(value)};
  }
  if (typeof value === 'string') {
    if (lone.test(value)) flags.lone = true;
    return value;
  }
  if (Array.isArray(value)) return value.map((v) => encode(v, flags));
  if (value !== null && typeof value === 'object') {
    const out = {};
    for (const key of Object.keys(value)) {
      if (lone.test(key)) flags.lone = true;
      Object.defineProperty(out, key, {value: encode(value[key], flags), enumerable: true});
    }
    return out;
  }
  return value;
}

const documents = JSON.parse(fs.readFileSync(process.argv[3], 'utf8'));
const results = documents.map((text) => {
  let value;
  try {
    value = JSON5.parse(text);
  } catch (e) {
    return {ok: false};
  }
  const flags = {lone: false};
  const encoded = encode(value, flags);
  return flags.lone ? {ok: true, loneSurrogate: true} : {ok: true, value: encoded};
});
process.stdout.write(JSON.stringify(results));
