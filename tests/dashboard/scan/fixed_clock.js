// Preloaded with node -r: the clock reads SCAN_NOW_MS for "now"; every other use of Date stays.
const RealDate = Date;
const fixed = Number(process.env.SCAN_NOW_MS);
class FixedDate extends RealDate {
  constructor(...args) {
    if (args.length === 0) {
      super(fixed);
    } else {
      super(...args);
    }
  }
  static now() {
    return fixed;
  }
}
globalThis.Date = FixedDate;
