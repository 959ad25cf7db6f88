const fs = require("fs");
const file = process.argv[process.argv.length - 1];
let text;
try {
  text = fs.readFileSync(file, "utf8").replace(/^\uFEFF/, "");
} catch (e) {
  console.log("ERROR " + e.message);
  process.exit(0);
}
let doc = {};
if (text.trim() !== "") {
  try {
    doc = JSON.parse(text);
  } catch (e) {
    console.log("SKIP " + e.message);
    process.exit(0);
  }
}
let changed = false;
let port = 18789;
if (doc !== null && typeof doc === "object" && !Array.isArray(doc)) {
  for (const key of ["accept_tos", "skip_onboarding"]) {
    if (Object.prototype.hasOwnProperty.call(doc, key)) {
      delete doc[key];
      changed = true;
    }
  }
  let gateway = doc.gateway;
  if (gateway === null || typeof gateway !== "object" || Array.isArray(gateway)) {
    gateway = {};
    doc.gateway = gateway;
    changed = true;
  }
  const has = (key) => Object.prototype.hasOwnProperty.call(gateway, key);
  if (gateway.mode !== "local") { gateway.mode = "local"; changed = true; }
  if (!has("bind")) { gateway.bind = "loopback"; changed = true; }
  if (!has("port")) { gateway.port = 18789; changed = true; }
  if (Number.isInteger(gateway.port) && gateway.port > 0 && gateway.port < 65536) port = gateway.port;
}
if (changed) {
  const byBytes = (a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b));
  const sorted = (v) => Array.isArray(v) ? v.map(sorted)
    : v !== null && typeof v === "object"
      ? Object.fromEntries(Object.keys(v).sort(byBytes).map((k) => [k, sorted(v[k])]))
      : v;
  if (text.trim() !== "" && text.trim() !== "{}") {
    const stamp = Math.floor(Date.now() / 1000);
    for (let n = 1; ; n++) {
      const backup = file.replace(/tessoran\.json$/, "") + "tessoran.backup-" + stamp + (n > 1 ? "-" + n : "") + ".json";
      try {
        fs.copyFileSync(file, backup, fs.constants.COPYFILE_EXCL);
        fs.chmodSync(backup, 0o600);
        console.log("BACKUP " + backup);
        break;
      } catch (e) {
        if (e.code !== "EEXIST") { console.log("ERROR " + e.message); process.exit(0); }
      }
    }
  }
  const tmp = file + ".tmp-" + process.pid;
  try {
    fs.writeFileSync(tmp, JSON.stringify(sorted(doc), null, 2) + "\n", { mode: 0o600 });
    fs.renameSync(tmp, file);
  } catch (e) {
    try { fs.unlinkSync(tmp); } catch (_) {}
    console.log("ERROR " + e.message);
    process.exit(0);
  }
}
console.log((changed ? "CHANGED " : "KEPT ") + port);
