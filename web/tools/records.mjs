// Writes web/src/records.ts: the TypeScript form of the program's records
// that the commands answer and take, read from their one declaration in the
// C++ sources (the struct and its `json_record`, the enum and its
// `json_enum_names`), so that the front end's types follow the program's.
//
//   npm run records                 rewrites src/records.ts
//   npm run records -- --check      fails when src/records.ts is not current
//                                   (run by `npm test`)
//
// An answer's record lists every key the writer emits (an `omitted_if_none`
// member is absent when empty, every other optional one is null); an
// argument record marks the keys its reader lets a caller leave out.
import { readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { basename, dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";

/** The records the commands answer (with every record inside them). */
export const ANSWER_ROOTS = [
  // the game link, the game's files and the windows
  "CfgBackup", "CfgManualInfo", "CfgStatus", "CfgWriteResult", "Cs2LaunchResult", "Cs2LaunchStatus", "GsiInstallResult",
  "GsiManualInstallInfo", "GsiStatus", "MonitorInfo",
  // the settings, the network and the deck
  "ConnectionTestReport", "DeckCompanionConfig", "NetworkConfigView", "ObsLanStatus", "PostTargetStatus",
  // the history, the ratings, the encounters and match sync
  "EncounterRow", "EquippedPins", "FinalizeResult", "HistoryPage", "InventoryValue", "JusticeSummary",
  "LifetimeStats", "MapStat", "OwnSeasonsView", "RankTimeline", "RatingStakes", "ScorelineRow", "SeasonHeader",
  "SessionSummary", "ShareCodeProgress", "ShareCodeWalkStatus", "SyncResult", "SyncStatus", "TiltStatus", "TrendPoint",
  // the roster and the live scout
  "FullscreenStatus", "LiveScoutCfg", "RosterSnapshot", "ScoreboardOcrDebug", "ScoutTriggerInstallResult",
  "RosterLiveSnapshot", "ScoutTriggerStatus", "StripState",
  // the streaming tools
  "AuthPollResult", "ActionResult", "ActivityItem", "ApplyScenesResult", "BetState", "ClipStart", "CrosshairConfig", "DeviceFlowStart",
  "EffectsStatus", "FlagResult", "FlashRaffleState", "GiphyMediaRef", "GiphyResolved", "HubConfig", "HubInfo",
  "HubLensCatalog", "KickAuthStart", "LaunchResult", "LedgerEntry", "LedgerRow", "LensBridgeInfo", "LensHubStatus",
  "JournalRow", "LensLatencyResult", "LensSetupStatus", "ObsHubConfig", "ObsSceneReport", "ObsWsSettings", "PairCode", "PairState", "PatchResult",
  "RaffleWinner", "RelaunchResult", "RelayStatus", "ResolvedLens", "RevertTakeoverResult", "StreamingConfig", "TwitchReward",
  "VcamStatus", "VideoDevice", "ViewerCounts", "ViewerResolution",
];

/** The payloads of the program's events that the views read. */
export const EVENT_ROOTS = [
  "EffectEvent", "GiphyPlayEvent", "GsiBombPayload", "GsiConnectionPayload", "GsiKillPayload", "GsiRoundPayload",
  "HeldMatchesView", "HighlightSavedPayload", "LensFireResult", "NotifyEvent", "PredictionStatePayload", "RaffleDraw", "RecordingPayload", "RosterStatusPayload", "SyncError",
  "SyncProgress",
];

/** The argument records of the commands (`args` and the like). */
export const ARG_ROOTS = [
  "NetworkConfig",
  "ApplyScenesArgs", "BetCancelMarketArgs", "BetManualResolveArgs", "BetManualStartArgs", "ClipNowArgs",
  "CrosshairCodeArgs", "DisconnectArgs", "DiscordBannerTestArgs", "DiscordMatchArgs", "DiscordWebhookArgs",
  "EffectTestFireArgs", "EffectsPanicArgs", "GiphyFireManualArgs", "GiphyResolveArgs", "GiphySearchPreviewArgs",
  "GiphyTestFireArgs", "GiphyTestMediaArgs", "GiphyTestPickArgs", "HubSaveArgs", "KickBeginArgs",
  "LedgerAdjustArgs", "LedgerBanArgs", "LedgerGrantByHandleArgs", "LedgerHistoryArgs", "LedgerSetArgs",
  "LensFireManualArgs", "LensResolveNameArgs", "LensSetPinArgs", "LensSyncCatalogArgs", "LensTestFireArgs",
  "LensWsApplyPlacementArgs", "LensWsApplyScenesArgs", "LensWsApplyTakeoverArgs", "LensWsRevertTakeoverArgs",
  "LensWsScenesArgs", "LensWsTakeoverPlanArgs", "ObsWsArgs", "PollCreateArgs", "PostManualArgs",
  "PredictionCreateArgs", "PredictionResolveArgs", "PreviewArgs", "RecentActivityArgs", "SaveConfigArgs",
  "TestFlashArgs", "TwitchBeginArgs",
];

// Types whose JSON has a writer of its own rather than a record.
const SPECIAL = {
  SignedInAccount: { ts: "AuthAccount | KickAuthAccount", uses: ["AuthAccount", "KickAuthAccount"] },
  // Kept in its stored form and written as its lines.
  StoredScoreboard: { ts: "ScoreboardPlayer[]", uses: ["ScoreboardPlayer"] },
};

function headers(dir, out = []) {
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) headers(path, out);
    else if (name.endsWith(".hpp") || name.endsWith(".cpp")) out.push(path);
  }
  return out.sort();
}

const stripComments = (s) => s.replace(/\/\*[\s\S]*?\*\//g, "").replace(/\/\/[^\n]*/g, "");

// The text between the brace that ends `from` and its match.
function braced(s, from) {
  let depth = 1;
  let i = from;
  for (; i < s.length && depth > 0; i++) {
    if (s[i] === "{") depth++;
    else if (s[i] === "}") depth--;
  }
  return s.slice(from, i - 1);
}

// Statements at the top level of a body, split at `;`.
function statements(body) {
  const out = [];
  let cur = "";
  let depth = 0;
  for (const ch of body) {
    if ("{(<".includes(ch)) depth++;
    else if ("})>".includes(ch)) depth--;
    if (ch === ";" && depth === 0) {
      out.push(cur.replace(/\s+/g, " ").trim());
      cur = "";
    } else cur += ch;
  }
  return out;
}

function member(statement) {
  if (!statement || /operator|^(static|using|friend|template|constexpr|public|private)\b/.test(statement)) return null;
  let depth = 0;
  let end = statement.length;
  for (let i = 0; i < statement.length; i++) {
    const ch = statement[i];
    if ("<(".includes(ch)) depth++;
    else if (">)".includes(ch)) depth--;
    else if (depth === 0 && (ch === "=" || ch === "{")) {
      end = i;
      break;
    }
  }
  const decl = statement.slice(0, end).trim();
  if (decl.endsWith(")")) return null;
  const m = /^(.+?)\s*\b(\w+)$/.exec(decl);
  return m ? { type: m[1].trim(), name: m[2] } : null;
}

/** Every struct, record declaration, enum and record alias of the sources (headers and sources: a record
 *  only one source writes is declared there). */
export function readSources(srcDir) {
  const structs = new Map();
  const records = new Map();
  const enums = new Map();
  const aliases = new Map();
  const notes = new Map(); // "Struct.member" → the member's comment
  for (const file of headers(srcDir)) {
    const raw = readFileSync(file, "utf8");
    const where = relative(dirname(srcDir), file);
    // Member comments: the trailing comment of a member line inside a struct.
    let inStruct = null;
    for (const line of raw.split("\n")) {
      const open = /^(?:template <[^>]*>\s*)?struct (\w+)\s*\{/.exec(line);
      if (open) inStruct = open[1];
      else if (/^\};/.test(line)) inStruct = null;
      else if (inStruct) {
        const m = /^\s+[^/(]*?\b(\w+)\s*(?:=[^;]*|\{[^;]*\})?;\s*\/\/\s*(.+)$/.exec(line);
        if (m) notes.set(`${inStruct}.${m[1]}`, m[2].trim());
      }
    }
    const s = stripComments(raw);
    for (const m of s.matchAll(/\bstruct\s+(\w+)\s*(?:final\s*)?\{/g)) {
      const members = statements(braced(s, m.index + m[0].length)).map(member).filter(Boolean);
      if (structs.has(m[1]) && structs.get(m[1]).where !== where) structs.get(m[1]).twice = true;
      else structs.set(m[1], { members, where });
    }
    for (const m of s.matchAll(/json_record\(const (\w+)(?:<\w+>)?\*\)\s*\{/g)) {
      const body = braced(s, m.index + m[0].length);
      const fields = [...body.matchAll(/(?:qivo::)?(field|required|omitted_if_none)\(\s*"([^"]+)"\s*,\s*&[\w<>]+::(\w+)\)/g)]
        .map((f) => ({ kind: f[1], key: f[2], member: f[3] }));
      // A member written in a form not read here would be left out silently.
      const written = [...body.matchAll(/\b(?:field|required|omitted_if_none)\(/g)].length;
      if (written !== fields.length) throw new Error(`${where}: the record ${m[1]} has members this tool cannot read`);
      if (records.has(m[1])) throw new Error(`two record declarations of ${m[1]}`);
      records.set(m[1], fields);
    }
    for (const m of s.matchAll(/json_enum_names\((\w+)\)\s*\{([\s\S]*?)\}\s*\n/g))
      enums.set(m[1], [...m[2].matchAll(/"([^"]*)"/g)].map((x) => x[1]));
    for (const m of s.matchAll(/using (\w+) = (\w+)<"/g)) aliases.set(m[1], m[2]);
  }
  return { structs, records, enums, aliases, notes };
}

function splitTop(text) {
  const out = [];
  let depth = 0;
  let cur = "";
  for (const ch of text) {
    if (ch === "<") depth++;
    else if (ch === ">") depth--;
    if (ch === "," && depth === 0) {
      out.push(cur.trim());
      cur = "";
    } else cur += ch;
  }
  out.push(cur.trim());
  return out;
}

function tsType(cpp, src, uses) {
  const t = cpp.replace(/\bconst\b/g, "").trim();
  let m;
  if ((m = /^std::optional<(.*)>$/.exec(t))) return `${tsType(m[1], src, uses)} | null`;
  if ((m = /^std::vector<(.*)>$/.exec(t))) {
    const inner = tsType(m[1], src, uses);
    return inner.includes("|") ? `(${inner})[]` : `${inner}[]`;
  }
  if ((m = /^std::(?:map|unordered_map)<std::string,\s*(.*)>$/.exec(t))) return `Record<string, ${tsType(m[1], src, uses)}>`;
  if ((m = /^std::pair<(.*)>$/.exec(t))) return `[${splitTop(m[1]).map((x) => tsType(x, src, uses)).join(", ")}]`;
  if ((m = /^std::variant<(.*)>$/.exec(t))) return splitTop(m[1]).map((x) => tsType(x, src, uses)).join(" | ");
  const base = t.replace(/^.*::/, "");
  if (base === "string" || base === "string_view") return "string";
  if (base === "bool") return "boolean";
  if (/^(u?int\d+_t|int|unsigned|long|double|float|size_t)$/.test(base)) return "number";
  if (base === "Bytes") return "number[]";
  if (base === "OptText") return "string | null";
  if (base === "json" || base === "ordered_json") return "Json";
  if (SPECIAL[base]) {
    SPECIAL[base].uses.forEach((u) => uses.add(u));
    return SPECIAL[base].ts;
  }
  if (src.enums.has(base)) return src.enums.get(base).map((x) => JSON.stringify(x)).join(" | ");
  uses.add(base);
  return base;
}

// The TypeScript of one record, and the records it names.
export function recordType(name, mode, src) {
  const real = src.aliases.get(name) ?? name;
  const fields = src.records.get(real);
  const struct = src.structs.get(real);
  if (!fields || !struct) throw new Error(`no record declaration found for ${name}`);
  if (struct.twice) throw new Error(`two structs named ${real}: give the record one name`);
  const types = new Map(struct.members.map((x) => [x.name, x.type]));
  const uses = new Set();
  const lines = [];
  for (const f of fields) {
    const cpp = types.get(f.member);
    if (!cpp) throw new Error(`${name}: no member ${f.member} for the key ${f.key}`);
    let ts = tsType(cpp, src, uses);
    const nullable = ts.endsWith(" | null");
    let optional;
    if (mode === "arg") optional = f.kind !== "required" || nullable;
    else {
      optional = f.kind === "omitted_if_none";
      if (optional && nullable) ts = ts.slice(0, -" | null".length);
    }
    const note = src.notes.get(`${real}.${f.member}`);
    lines.push(`  ${f.key}${optional ? "?" : ""}: ${ts};${note ? ` // ${note}` : ""}`);
  }
  return { text: `/** ${struct.where} */\nexport type ${name} = {\n${lines.join("\n")}\n};\n`, uses };
}

/** The text of web/src/records.ts for the sources under `srcDir`. */
export function generate(srcDir) {
  const src = readSources(srcDir);
  const modes = new Map();
  const visit = (name, mode) => {
    if (modes.has(name)) return;
    modes.set(name, mode);
    for (const used of recordType(name, mode, src).uses) visit(used, mode);
  };
  [...ANSWER_ROOTS, ...EVENT_ROOTS].forEach((n) => visit(n, "answer"));
  ARG_ROOTS.forEach((n) => visit(n, "arg"));
  const body = [...modes.keys()].sort().map((n) => recordType(n, modes.get(n), src).text);
  return [
    "// The program's records that the commands answer and take, as the program",
    "// declares them (src/, each struct with its `json_record`). Generated by",
    "// tools/records.mjs: do not edit; run `npm run records` after a record",
    "// changes (the front end's tests fail until then).",
    "//",
    "// Members noted as Unix times, milliseconds or internal codes are shown",
    "// through ui/format.ts and the views' own words, never as they stand.",
    "",
    "/** Any JSON value: a member the program keeps as JSON of its own. */",
    "export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };",
    "export type JsonObject = { [key: string]: Json };",
    "",
    ...body,
  ].join("\n");
}

const here = dirname(fileURLToPath(import.meta.url));
if (process.argv[1] && basename(process.argv[1]) === "records.mjs" && fileURLToPath(import.meta.url) === process.argv[1]) {
  const target = join(here, "..", "src", "records.ts");
  const text = generate(join(here, "..", "..", "src"));
  if (process.argv.includes("--check")) {
    if (readFileSync(target, "utf8") !== text) {
      console.error("src/records.ts is not current: run npm run records");
      process.exit(1);
    }
  } else writeFileSync(target, text);
}
