// Preloaded with node -r: every file stream fails after its first chunk, as a disk error would.
const fs = require("fs");
const { Readable } = require("stream");
fs.createReadStream = function () {
  let sent = false;
  return new Readable({
    read() {
      if (!sent) {
        sent = true;
        this.push("{\"message\":{\"role\":\"user\",\"usage\":{\"total\":1}},\"ts\":1}\n");
      } else {
        this.destroy(new Error("EIO: i/o error, read"));
      }
    },
  });
};
