// Writes a JSON5 configuration file of about the given size (bytes) to the given path: providers,
// models, agents and channels with comments, unquoted keys, single quotes and trailing commas.
'use strict';
const fs = require('fs');
const [path, sizeText] = process.argv.slice(2);
const target = Number(sizeText || 2 * 1024 * 1024);

const parts = ['// generated configuration\n{\n  gateway: { port: 18789, bind: \'loopback\', },\n  models: {\n    providers: {\n'];
let size = parts[0].length;
for (let p = 0; size < target; p++) {
  let block = `      'provider-${p}': {  /* provider ${p} */\n` +
      `        baseUrl: "https://api.example-${p}.test/v1",\n        apiKey: 'sk-${'x'.repeat(24)}${p}',\n` +
      `        models: [\n`;
  for (let m = 0; m < 8; m++) {
    block += `          { id: 'model-${p}-${m}', name: "Model ${m} \\u00e9 ${p}", contextWindow: ${128000 + m},` +
        ` cost: { input: ${(m * 0.15).toFixed(2)}, output: .${m + 1}5, }, reasoning: ${m % 2 === 0}, },\n`;
  }
  block += `        ], // end of models\n        headers: { 'X-Trace': "on", retries: 0x3, },\n      },\n`;
  parts.push(block);
  size += block.length;
}
parts.push('    },\n  },\n  agents: { defaults: { workspace: "~/.tessoran/workspace", }, },\n}\n');
fs.writeFileSync(path, parts.join(''));
