// Times reading the file (read + json5 parse) like config_read_bench does; prints the mean in
// milliseconds. Usage: node json5-read.js JSON5_PACKAGE_DIR FILE [ITERATIONS]
'use strict';
const fs = require('fs');
const JSON5 = require(process.argv[2]);
const file = process.argv[3];
const iterations = Number(process.argv[4] || 20);
for (let i = 0; i < 3; i++) JSON5.parse(fs.readFileSync(file, 'utf8'));  // warm up the JIT
const start = process.hrtime.bigint();
for (let i = 0; i < iterations; i++) JSON5.parse(fs.readFileSync(file, 'utf8'));
const elapsed = Number(process.hrtime.bigint() - start) / 1e6;
process.stdout.write(String(elapsed / iterations));
