import { describe, expect, it } from "vitest";
import { normalize_instance_record, parse_stored_records } from "./normalize";

describe("normalize_instance_record", () => {
  it.each([
    ["sshPort 0 falls back to port", { installType: "vps", connection: { sshPort: "0", port: 2222 } }, 2222, 18789],
    ["neither port positive gives 22", { installType: "local", connection: { sshPort: -1, port: "x" } }, 22, undefined],
    ["a text port is read as a number", { installType: "vps", connection: { sshPort: "2200", gatewayPort: "8080" } }, 2200, 8080],
    ["a cloud server without a gateway port gets 18789", { installType: "vps", connection: { port: 22 } }, 22, 18789],
    ["this machine keeps having no gateway port", { installType: "local", connection: { gatewayPort: 0 } }, 22, undefined],
    ["a record without a connection reads as one with none set", { installType: "vps" }, 22, 18789],
  ])("%s", (_, raw, ssh, gateway) => {
    const record = normalize_instance_record({ id: "r", ...raw });
    expect(record.connection.sshPort).toBe(ssh);
    expect(record.connection.port).toBe(ssh);
    expect(record.connection.gatewayPort).toBe(gateway);
    expect("gatewayPort" in record.connection).toBe(gateway !== undefined);
  });

  it("leaves the other members as they are", () => {
    const raw = { id: "r", card: { id: "#LC-001" }, connection: { host: "h", password: "p" }, extra: [1] };
    const record = normalize_instance_record(raw);
    expect(record).toMatchObject({ card: { id: "#LC-001" }, connection: { host: "h", password: "p" }, extra: [1] });
  });
});

describe("parse_stored_records", () => {
  it.each([
    [null, [], false],
    ["[]", [], false],
    ["{not json", [], true],
    ['{"id":"a"}', [], true],
    ['"text"', [], true],
    ['[{"id":"a"}, 5, null, {"id":"b","connection":{"sshPort":2222}}]', ["a", "b"], false],
  ])("%j gives %j (unreadable: %s)", (text, ids, unreadable) => {
    const stored = parse_stored_records(text);
    expect(stored.records.map((record) => record.id)).toEqual(ids);
    expect(stored.unreadable).toBe(unreadable);
  });

  it("keeps an element without a connection in its place", () => {
    const { records } = parse_stored_records('[{"id":"a"},{"id":"b","connection":{"host":"h"}}]');
    expect(records[0]!.connection).toEqual({ sshPort: 22, port: 22 });
    expect(records[1]!.connection.host).toBe("h");
  });
});
