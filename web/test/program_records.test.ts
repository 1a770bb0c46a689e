// The front end's commands and records against the program's sources: the
// command table (names, argument keys in order, which are optional, their
// JSON types) and the record declarations that src/records.ts is made from.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { test } from "node:test";
// @ts-expect-error: a plain module of the build's tools, without types
import { generate, readSources, recordType } from "../tools/records.mjs";

const webDir = process.env["QIVO_WEB_DIR"] ?? process.cwd();
const read = (path: string) => readFileSync(join(webDir, path), "utf8");

interface Arg { key: string; optional: boolean; type: string }

// The table of src/app/command_table.cpp: command → its argument keys.
function programTable(): Map<string, Arg[]> {
  const text = read("../src/app/command_table.cpp");
  const specs = new Map<string, Arg[]>();
  for (const m of text.matchAll(/constexpr ArgSpec (k_\w+)\[\] = \{(.*)\};/g))
    specs.set(m[1]!, [...m[2]!.matchAll(/\{"(\w+)", (\w+), (true|false), "(\w*)"\}/g)].map((a) => ({
      key: a[1]!, optional: a[3] === "true", type: a[2] === "Record" ? a[4]! : a[2]!,
    })));
  const table = new Map<string, Arg[]>();
  for (const m of text.matchAll(/^ {4}\{"(\w+)", (k_\w+|\{\}), \d+, (?:true|false)\},$/gm)) {
    const args = m[2] === "{}" ? [] : specs.get(m[2]!);
    assert.ok(args, "the argument keys of " + m[1]);
    table.set(m[1]!, args);
  }
  return table;
}

// The CommandArgs interface of src/commands.ts: command → its argument keys.
function frontTable(): Map<string, Arg[]> {
  const text = read("src/commands.ts");
  const start = text.indexOf("export interface CommandArgs {");
  const body = text.slice(start, text.indexOf("\n}\n", start));
  const table = new Map<string, Arg[]>();
  for (const m of body.matchAll(/^ {2}(\w+): (NoArgs|\{ (.*) \});$/gm)) {
    const args = m[2] === "NoArgs" ? [] : m[3]!.split("; ").map((part) => {
      const a = /^(\w+)(\??): (.+?);?$/.exec(part);
      assert.ok(a, m[1] + ": " + part);
      return { key: a[1]!, optional: a[2] === "?", type: a[3]! };
    });
    table.set(m[1]!, args);
  }
  return table;
}

// The TypeScript a table type is written as (an optional one also takes null).
const FRONT_TYPE: Record<string, string> = {
  Text: "string", Boolean: "boolean", Integer: "number", Unsigned: "number", U16: "number", U32: "number",
  Number: "number", TextList: "string[]", ByteList: "number[]", Any: "unknown",
};

test("every command of the program's table is in the front end's, with the same argument keys", () => {
  const program = programTable();
  const front = frontTable();
  assert.ok(program.size > 0, "the table read");
  assert.deepEqual([...front.keys()], [...program.keys()], "the same names in the same order");
  for (const [name, args] of program) {
    const mine = front.get(name)!;
    assert.deepEqual(mine.map((a) => a.key), args.map((a) => a.key), name + ": the keys in declaration order");
    args.forEach((a, i) => {
      const t = mine[i]!;
      assert.equal(t.optional, a.optional, `${name}.${a.key}: optional in both or in neither`);
      const expected = (FRONT_TYPE[a.type] ?? a.type) + (a.optional ? " | null" : "");
      assert.equal(t.type, expected, `${name}.${a.key}: the type of the table`);
    });
  }
});

test("src/records.ts is made from the program's record declarations as they stand", () => {
  const made: string = generate(join(webDir, "..", "src"));
  assert.equal(read("src/records.ts"), made, "run node tools/records.mjs in web/ after changing a record");
  // Each argument record of the table is one of them.
  const records = new Set([...made.matchAll(/^export type (\w+) =/gm)].map((m) => m[1]));
  for (const [name, args] of programTable())
    for (const a of args)
      if (!(a.type in FRONT_TYPE) && !["NetworkConfig", "LiveScoutCfg"].includes(a.type))
        assert.ok(records.has(a.type), `${name}: the record ${a.type}`);
});

test("every event the front end types a payload for is one the program sends", () => {
  const text = read("src/events.ts");
  const body = text.slice(text.indexOf("export interface EventPayloads {"));
  const typed = [...body.matchAll(/^ {2}"([\w:-]+)":/gm)].map((m) => m[1]!);
  assert.ok(typed.length > 0);
  const literals = new Set<string>();
  const walk = (dir: string) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) walk(path);
      else if (/\.(cpp|hpp)$/.test(name))
        for (const m of readFileSync(path, "utf8").matchAll(/"([a-z]+:[\w-]+)"/g)) literals.add(m[1]!);
    }
  };
  walk(join(webDir, "..", "src"));
  assert.deepEqual(typed.filter((e) => !literals.has(e)), [], "events no part of the program sends");
});

test("the record generator reads every form of a record declaration, and refuses one it cannot read", () => {
  const root = mkdtempSync(join(tmpdir(), "records-"));
  try {
    const src = join(root, "src");
    mkdirSync(join(src, "part"), { recursive: true });
    writeFileSync(join(src, "part", "kinds.hpp"), `
enum class Mood : std::uint8_t { calm, loud };
constexpr auto json_enum_names(Mood) { return std::array{"calm", "loud"}; }
template <FixedName Name>
struct Panel {
    bool enabled = false;
};
template <FixedName Name>
constexpr auto json_record(const Panel<Name>*) {
    return qivo::record(Name.view(), qivo::field("enabled", &Panel<Name>::enabled));
}
using SidePanel = Panel<"SidePanel">;
struct Reason {
    std::string reason;  // in the program's words
};
constexpr auto json_record(const Reason*) { return qivo::record("Reason", qivo::required("reason", &Reason::reason)); }
`);
    // A record only a source file writes.
    writeFileSync(join(src, "part", "writer.cpp"), `
namespace {
struct Shown {
    std::optional<std::string> note;
    std::optional<std::uint32_t> count;
    std::vector<Mood> moods;
    SidePanel side;
};
constexpr auto json_record(const Shown*) {
    using R = Shown;
    return qivo::record("Shown", qivo::omitted_if_none("note", &R::note), qivo::field("count", &R::count),
                        qivo::field("moods", &R::moods), qivo::field("side", &R::side));
}
}  // namespace
`);
    const sources = readSources(src);
    const text = (name: string, mode: string) => recordType(name, mode, sources).text.replace(/^\/\*\*.*\n/, "");
    assert.equal(text("SidePanel", "answer"), "export type SidePanel = {\n  enabled: boolean;\n};\n");
    assert.equal(text("Reason", "answer"), "export type Reason = {\n  reason: string; // in the program's words\n};\n");
    assert.equal(text("Shown", "answer"),
      'export type Shown = {\n  note?: string;\n  count: number | null;\n  moods: ("calm" | "loud")[];\n  side: SidePanel;\n};\n');
    // An argument record lets the caller leave out what its reader does not require.
    assert.equal(text("Reason", "arg"), "export type Reason = {\n  reason: string; // in the program's words\n};\n");
    assert.match(text("Shown", "arg"), /^ {2}side\?: SidePanel;$/m);

    writeFileSync(join(src, "part", "odd.hpp"), `
struct Odd { int a = 0; int b = 0; };
constexpr auto json_record(const Odd*) {
    return qivo::record("Odd", qivo::field("a", &Odd::a), qivo::field("b", member_of_b()));
}
`);
    assert.throws(() => readSources(src), /the record Odd has members this tool cannot read/);
  } finally {
    rmSync(root, { recursive: true, force: true });
  }
});
