import { cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { NAME_SEPARATORS, PATH_SEPARATORS, Token, TokenText, text_pieces, token_parts } from "./Token";

afterEach(cleanup);

describe("token_parts", () => {
  it.each([
    ["~/.tessoran/workspace/agents/researcher", PATH_SEPARATORS, ["~/", ".tessoran/", "workspace/", "agents/", "researcher"]],
    ["/tmp/tessoran-studio-window-x4/home", PATH_SEPARATORS, ["/tmp/", "tessoran-studio-window-x4/", "home"]],
    ["C:\\Users\\me\\.tessoran", PATH_SEPARATORS, ["C:\\", "Users\\", "me\\", ".tessoran"]],
    ["tessoran-backup-20261218T012414Z-26893.tar.gz", NAME_SEPARATORS, ["tessoran-", "backup-", "20261218T012414Z-", "26893.tar.gz"]],
    ["main_researcher-2", NAME_SEPARATORS, ["main_", "researcher-", "2"]],
    ["0.0.0-double", "", ["0.0.0-double"]],
    // Leading and trailing separators stay with their neighbours, and runs stay together.
    ["//host/a", PATH_SEPARATORS, ["//host/", "a"]],
    ["folder//", PATH_SEPARATORS, ["folder//"]],
    ["a--b", NAME_SEPARATORS, ["a--", "b"]],
    ["", PATH_SEPARATORS, [""]],
  ])("%s", (text, separators, parts) => {
    expect(token_parts(text, separators)).toEqual(parts);
  });
});

describe("text_pieces", () => {
  const tokens = (text: string) => text_pieces(text).filter((piece) => piece.token).map((piece) => piece.text);

  it.each([
    ["Saved to Tessoran config: /tmp/x-1/home/.tessoran/tessoran.json", ["/tmp/x-1/home/.tessoran/tessoran.json"]],
    ["Found a working Tessoran CLI (tessoran 0.0.0-double).", ["0.0.0-double)."]],
    ["Existing Tessoran configuration synced.", []],
    ["key sk_live_0123456789abcdefghijklmnopqrstuv rejected", ["sk_live_0123456789abcdefghijklmnopqrstuv"]],
    ["x".repeat(40), ["x".repeat(40)]],
    // Chinese wraps between its characters unless a path runs through it.
    ["已保存到 Tessoran 配置：/tmp/a/tessoran.json", ["配置：/tmp/a/tessoran.json"]],
    ["创建 Tessoran Agent 失败。" + "很长的说明".repeat(10), []],
  ])("%s", (text, expected) => {
    expect(tokens(text)).toEqual(expected);
    expect(text_pieces(text).map((piece) => piece.text).join("")).toBe(text);
  });
});

describe("Token and TokenText", () => {
  it("draw the text unchanged as text, with a break opportunity after each part", () => {
    const { container } = render(<Token text="<b>~/.tessoran</b>/a" separators={PATH_SEPARATORS} />);
    const token = container.querySelector(".token")!;
    expect(token.textContent).toBe("<b>~/.tessoran</b>/a");
    expect(token.getAttribute("data-tip")).toBe("<b>~/.tessoran</b>/a");
    expect(token.querySelector("b")).toBeNull();
    expect([...token.querySelectorAll(".token-part")].map((part) => part.textContent)).toEqual(["<b>~/", ".tessoran</", "b>/", "a"]);
    expect(token.querySelectorAll("wbr")).toHaveLength(3);
  });

  it("leave plain words as text and mark the tokens", () => {
    const { container } = render(
      <p>
        <TokenText text="Found tessoran 0.0.0-double at /usr/bin/tessoran." />
      </p>,
    );
    const p = container.querySelector("p")!;
    expect(p.textContent).toBe("Found tessoran 0.0.0-double at /usr/bin/tessoran.");
    expect([...p.querySelectorAll(".token")].map((token) => token.textContent)).toEqual(["0.0.0-double", "/usr/bin/tessoran."]);
    expect(p.querySelectorAll("[data-tip]")).toHaveLength(2);
  });

  it("leave the hint out where asked (a log line, where nothing is cut)", () => {
    const { container } = render(<TokenText text="at /usr/bin/tessoran" hint={false} />);
    expect(container.querySelector(".token")!.textContent).toBe("/usr/bin/tessoran");
    expect(container.querySelector("[data-tip]")).toBeNull();
  });
});
