// Builds the front end: bundles the TypeScript sources with esbuild and
// copies the static files beside them.
//
//   node build.mjs [--out DIR]         the bundle into DIR (default: dist)
//   node build.mjs --test DIR          the pure helpers' tests into DIR, run
//                                      with node's test runner
import * as esbuild from "esbuild";
import { spawnSync } from "node:child_process";
import { cpSync, mkdirSync, readdirSync, rmSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const option = (name) => {
  const at = args.indexOf(name);
  return at >= 0 && at + 1 < args.length ? args[at + 1] : null;
};

// Each page's script: its entry point and where it lands in the bundle.
const entries = {
  "app": "src/main/index.tsx",
  "assets/obs": "src/pages/obs/index.ts",
  "assets/deck-client": "src/pages/deck-client.ts",
  "assets/gif_front": "src/pages/gif_front.ts",
  "assets/giphy_layer": "src/pages/giphy_layer.ts",
};

async function bundle(out) {
  rmSync(out, { recursive: true, force: true });
  mkdirSync(out, { recursive: true });
  await esbuild.build({
    absWorkingDir: here,
    entryPoints: Object.fromEntries(Object.entries(entries).map(([name, file]) => [name, join(here, file)])),
    outdir: out,
    bundle: true,
    format: "iife",
    target: ["es2020", "chrome100", "safari15"],
    jsx: "automatic",
    jsxImportSource: "preact",
    minify: true,
    legalComments: "none",
    charset: "utf8",
    logLevel: "warning",
  });
  cpSync(join(here, "static"), out, { recursive: true });
}

async function tests(out) {
  rmSync(out, { recursive: true, force: true });
  const files = readdirSync(join(here, "test")).filter((f) => f.endsWith(".test.ts"));
  if (files.length === 0) {
    console.error("no front-end tests found in test/");
    process.exit(1);
  }
  await esbuild.build({
    absWorkingDir: here,
    entryPoints: files.map((f) => join(here, "test", f)),
    outdir: out,
    outExtension: { ".js": ".mjs" },
    bundle: true,
    platform: "node",
    format: "esm",
    target: "node18",
    logLevel: "warning",
  });
  // QIVO_WEB_DIR: where the tests that compare the front end with the
  // program's sources find them.
  const run = spawnSync(process.execPath, ["--test", ...files.map((f) => join(out, f.replace(/\.ts$/, ".mjs")))],
    { stdio: "inherit", env: { ...process.env, QIVO_WEB_DIR: here } });
  process.exit(run.status ?? 1);
}

const testOut = option("--test");
if (testOut) await tests(testOut);
else await bundle(option("--out") ?? join(here, "dist"));
