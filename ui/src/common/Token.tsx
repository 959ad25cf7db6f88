import { Fragment } from "react";
import { Tip } from "./Tip";

// Long unbroken texts (paths, file names, links, versions, ids) may wrap only after their own
// separators: a browser left to itself breaks them after any hyphen ("0.0.0-" | "double") or, with
// overflow-wrap, inside a word.

/** Where a path or a link may wrap. */
export const PATH_SEPARATORS = "/\\";
/** Where a file name or an id may wrap (not at a dot: "tar." | "gz" leaves the extension alone). */
export const NAME_SEPARATORS = "-_";

/**
 * The text cut after each run of separators that follows other characters, each part ending with
 * its separators: "~/.tessoran/x" gives "~/", ".tessoran/", "x". Joined, the parts are the text.
 */
export function token_parts(text: string, separators: string): string[] {
  const parts: string[] = [];
  let start = 0;
  let index = 0;
  while (index < text.length) {
    if (separators.includes(text[index]!) && index > start && !separators.includes(text[index - 1]!)) {
      let end = index;
      while (end < text.length && separators.includes(text[end]!)) end += 1;
      if (end === text.length) break;
      parts.push(text.slice(start, end));
      start = end;
      index = end;
    } else {
      index += 1;
    }
  }
  if (start < text.length || parts.length === 0) parts.push(text.slice(start));
  return parts;
}

const CJK = /[\u2e80-\u9fff\uf900-\ufaff\uff00-\uffef]/u;
const JOINED = /[\p{L}\p{N}][-_.][\p{L}\p{N}]/u;
const LONG_WORD = 32;

/**
 * Free text cut into runs of plain text and tokens: a word that holds a path separator, a hyphen,
 * underscore or dot between letters or digits, or that is very long (and not CJK, which wraps
 * between its characters) is a token. Joined, the pieces are the text.
 */
export function text_pieces(text: string): { text: string; token: boolean }[] {
  const pieces: { text: string; token: boolean }[] = [];
  let plain = "";
  for (const word of text.split(/(\s+)/u)) {
    const token =
      word.length > 0 &&
      !/\s/u.test(word[0]!) &&
      (/[/\\]/u.test(word) || (!CJK.test(word) && (JOINED.test(word) || word.length > LONG_WORD)));
    if (token) {
      if (plain) pieces.push({ text: plain, token: false });
      plain = "";
      pieces.push({ text: word, token: true });
    } else {
      plain += word;
    }
  }
  if (plain) pieces.push({ text: plain, token: false });
  return pieces;
}

interface TokenProps {
  text: string;
  separators?: string;
  className?: string;
  /** The whole text as a hint on the token; off where no part is ever cut (a code-style block). */
  hint?: boolean;
}

/**
 * A path, file name, link, version or id. It wraps only after `separators` (none: it never
 * wraps); a part too long for a line ends in an ellipsis, with the whole text as the hint. In a
 * code-style block (`.code-block`) such a part wraps anywhere instead.
 */
export function Token({ text, separators = "", className, hint = true }: TokenProps) {
  const token = (
    <span className={className ? `token ${className}` : "token"}>
      {token_parts(text, separators).map((part, index) => (
        <Fragment key={index}>
          {index > 0 && <wbr />}
          <span className="token-part">{part}</span>
        </Fragment>
      ))}
    </span>
  );
  return hint ? <Tip text={text}>{token}</Tip> : token;
}

/** Text from outside or a message holding such text: the words wrap as usual, its tokens as `Token` does with path separators. */
export function TokenText({ text, hint = true }: { text: string; hint?: boolean }) {
  return (
    <>
      {text_pieces(text).map((piece, index) =>
        piece.token ? (
          <Token key={index} text={piece.text} separators={PATH_SEPARATORS} hint={hint} />
        ) : (
          <Fragment key={index}>{piece.text}</Fragment>
        ),
      )}
    </>
  );
}
