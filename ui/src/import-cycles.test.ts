// @vitest-environment node
import ts from "typescript";
import { describe, expect, it } from "vitest";

// Every module of the interface, read as text: the imports are taken from the syntax tree, so a
// module is never run (or its side effects started) to learn what it needs.
const sources = import.meta.glob<string>(["./**/*.{ts,tsx}", "!./**/*.test.{ts,tsx}", "!./test/**"], {
  query: "?raw",
  import: "default",
  eager: true,
});

function resolve(from: string, specifier: string, known: ReadonlySet<string>): string | null {
  if (!specifier.startsWith(".")) return null;
  const base = new URL(specifier, new URL(from, "file:///src/")).pathname.replace(/^\/src\//, "./");
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, `${base}/index.ts`, `${base}/index.tsx`]) {
    if (known.has(candidate)) return candidate;
  }
  return null;
}

/** Whether an import leaves nothing behind at run time: `import type`, or only `type` names. */
function type_only_import(clause: ts.ImportClause | undefined): boolean {
  if (!clause) return false;
  if (clause.isTypeOnly) return true;
  const named = clause.namedBindings;
  return !clause.name && !!named && ts.isNamedImports(named) && named.elements.length > 0 && named.elements.every((element) => element.isTypeOnly);
}

/** The modules of the tree that a module loads, statically or through `import()`. */
function runtime_imports(file: string, text: string, known: ReadonlySet<string>): string[] {
  const tree = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, false, file.endsWith(".tsx") ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const found = new Set<string>();
  const add = (specifier: ts.Expression | undefined) => {
    if (!specifier || !ts.isStringLiteralLike(specifier)) return;
    const target = resolve(file, specifier.text, known);
    if (target) found.add(target);
  };
  const visit = (node: ts.Node) => {
    if (ts.isImportDeclaration(node)) {
      if (!type_only_import(node.importClause)) add(node.moduleSpecifier);
    } else if (ts.isExportDeclaration(node)) {
      if (!node.isTypeOnly) add(node.moduleSpecifier);
    } else if (ts.isCallExpression(node) && node.expression.kind === ts.SyntaxKind.ImportKeyword) {
      add(node.arguments[0]);
    }
    ts.forEachChild(node, visit);
  };
  visit(tree);
  return [...found];
}

/** The groups of modules that import one another round a circle (strongly connected, Tarjan). */
function import_circles(graph: ReadonlyMap<string, readonly string[]>): string[][] {
  let counter = 0;
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const circles: string[][] = [];
  const connect = (node: string) => {
    index.set(node, counter);
    low.set(node, counter);
    counter += 1;
    stack.push(node);
    onStack.add(node);
    for (const next of graph.get(node) ?? []) {
      if (!index.has(next)) {
        connect(next);
        low.set(node, Math.min(low.get(node)!, low.get(next)!));
      } else if (onStack.has(next)) {
        low.set(node, Math.min(low.get(node)!, index.get(next)!));
      }
    }
    if (low.get(node) !== index.get(node)) return;
    const group: string[] = [];
    let member: string;
    do {
      member = stack.pop()!;
      onStack.delete(member);
      group.push(member);
    } while (member !== node);
    if (group.length > 1 || (graph.get(node) ?? []).includes(node)) circles.push(group.sort());
  };
  for (const node of [...graph.keys()].sort()) if (!index.has(node)) connect(node);
  return circles;
}

describe("imports", () => {
  it("finds circles, direct and longer, through static and dynamic imports, but not through types", () => {
    const files: Record<string, string> = {
      "./a.ts": 'import { b } from "./b";\nimport type { C } from "./c";',
      "./b.ts": 'export { d } from "./d/index";',
      "./c.ts": 'import { type A } from "./a";\nconst later = () => import("./e");',
      "./d/index.ts": 'import { a } from "../a";\nimport "./styles.css";\nimport React from "react";',
      "./e.tsx": 'import { x } from "./c";',
    };
    const known = new Set(Object.keys(files));
    const graph = new Map(Object.entries(files).map(([file, text]) => [file, runtime_imports(file, text, known)]));
    expect(graph.get("./a.ts")).toEqual(["./b.ts"]);
    expect(graph.get("./d/index.ts")).toEqual(["./a.ts"]);
    expect(import_circles(graph)).toEqual([
      ["./a.ts", "./b.ts", "./d/index.ts"],
      ["./c.ts", "./e.tsx"],
    ]);
  });

  it("point one way across the interface's modules", () => {
    const known = new Set(Object.keys(sources));
    expect(known.size).toBeGreaterThan(50);
    const graph = new Map(Object.entries(sources).map(([file, text]) => [file, runtime_imports(file, text, known)]));
    expect(import_circles(graph)).toEqual([]);
  });
});
