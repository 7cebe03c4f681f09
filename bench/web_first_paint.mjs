// The page's first contentful paint and the time until its switchers are shown, over ten
// loads in fresh pages of Debian's chromium (headless): node web_first_paint.mjs PORT
import { chromium } from "playwright-core";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const port = process.argv[2];
const profile = mkdtempSync(join(tmpdir(), "mq5830-chromium-"));
const args = ["--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"];
if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
const context = await chromium.launchPersistentContext(profile, { executablePath: "/usr/bin/chromium", headless: true, args });
const paints = [], shown = [];
for (let i = 0; i < 10; i++) {
  const page = await context.newPage();
  await page.goto(`http://127.0.0.1:${port}/`);
  await page.waitForSelector("li.switcher .badge:not(:empty)");
  const t = await page.evaluate(() => ({
    paint: performance.getEntriesByName("first-contentful-paint")[0]?.startTime ?? NaN,
    shown: performance.now(),
  }));
  paints.push(t.paint); shown.push(t.shown);
  await page.close();
}
await context.close();
rmSync(profile, { recursive: true, force: true });
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
console.log("\nthe page in headless chromium, 10 loads from 127.0.0.1");
console.log("| first contentful paint median ms | switchers shown median ms |\n|---|---|");
console.log(`| ${median(paints).toFixed(1)} | ${median(shown).toFixed(1)} |`);
