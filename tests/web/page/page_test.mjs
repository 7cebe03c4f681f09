// mq5830d's page in Debian's chromium, driven by playwright-core (no browser download):
// the list, a switch without the token refused, a switch with it (under way, then
// acknowledged), the keyboard, an offline switcher's reason, a name with markup shown as
// text, a front-panel change without a reload, a phone's width, Chinese; screenshots.
//   node page_test.mjs PORT TOKEN SHOTS_DIR
import { chromium } from "playwright-core";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

const [port, token, shots] = process.argv.slice(2);
const base = `http://127.0.0.1:${port}/`;
const MARKUP_NAME = "<img src=x onerror=alert(1)><b>Hall</b>";
const PATIENCE = 20000;
mkdirSync(shots, { recursive: true });

let failures = 0;
let passes = 0;
function check(ok, what) {
  if (ok) { passes++; console.log(`ok: ${what}`); } else { failures++; console.log(`FAILED: ${what}`); }
}
async function api(path) {
  const res = await fetch(base + path.replace(/^\//, ""));
  return res.json();
}

const profile = mkdtempSync(join(tmpdir(), "mq5830-chromium-"));
const args = ["--disable-gpu", "--disable-background-networking", "--disable-component-update", "--disable-sync",
              "--no-first-run", "--disable-dev-shm-usage"];
if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
const context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.CHROMIUM || "/usr/bin/chromium", headless: true, args,
  locale: "en-US", viewport: { width: 1280, height: 900 },
});
const started = Date.now();
try {
  const page = context.pages()[0] || await context.newPage();
  const alerts = [];
  page.on("dialog", (d) => { alerts.push(d.message()); d.dismiss(); });
  await page.goto(base);
  await page.waitForFunction(() => document.querySelectorAll("li.switcher").length === 5, null, { timeout: PATIENCE });
  await page.evaluate(() => { window.notReloaded = true; });
  const card = (id) => page.locator(`li.switcher[data-id="${id}"]`);

  // The list: names, ids, targets, versions; the offline one with its reason.
  check(await card("sim1").locator(".name").textContent() === "Simulated switcher 1", "sim1 is listed by name");
  check((await card("sim1").locator(".target").textContent()).startsWith("tcp 127.0.0.1:"), "its target is shown");
  check(await card("sim1").locator(".version").textContent() === "KQ-DV1.00", "its version is shown");
  check(await card("absent").getAttribute("data-online") === "false", "the absent switcher is offline");
  check((await card("absent").locator(".problem").textContent()).includes("cannot open tcp 127.0.0.1:"), "with its reason");
  check(await card("absent").locator(".route").first().isDisabled(), "and cannot be switched");
  // Markup in a name is text: no element made of it, no script run.
  check(await card("markup").locator(".name").textContent() === MARKUP_NAME, "a name with markup appears as text");
  check(await page.locator("li.switcher img, li.switcher b").count() === 0, "and makes no element");

  // Without the token the switch is refused, and the routing stays.
  await card("sim1").locator('.route[data-routing="B"]').click();
  await page.locator("#token-dialog").waitFor({ state: "visible", timeout: PATIENCE });
  await page.locator('#token-dialog button[value="cancel"]').click();
  await page.waitForFunction(() => document.querySelector('li[data-id="sim1"] .message').dataset.kind === "error", null, { timeout: PATIENCE });
  check((await card("sim1").locator(".message").textContent()).includes("needs the token"), "without the token a switch is refused, with its reason");
  check((await api("/api/switchers/sim1")).routing === "A", "and the routing stays A");

  // With the token: under way until acknowledged, then the new routing.
  await page.evaluate(() => {
    window.sawPending = false;
    new MutationObserver(() => {
      if (document.querySelector('li[data-id="sim1"] .route[data-pending="true"]')) window.sawPending = true;
    }).observe(document.getElementById("switchers"), { subtree: true, attributes: true });
  });
  await card("sim1").locator('.route[data-routing="B"]').click();
  await page.locator("#token-input").fill(token);
  await page.locator('#token-dialog button[value="ok"]').click();
  await page.waitForFunction(() => document.querySelector('li[data-id="sim1"] .route[data-routing="B"]').getAttribute("aria-pressed") === "true", null, { timeout: PATIENCE });
  check(await page.evaluate(() => window.sawPending), "the switch showed as under way");
  check((await api("/api/switchers/sim1")).routing === "B", "a click switched sim1 to B");
  check(await page.evaluate(() => sessionStorage.getItem("mq5830-token") !== null && document.cookie === ""), "the token is kept in sessionStorage, not a cookie");

  // The keyboard: Tab from A reaches B, Space presses it; the token is not asked again.
  await card("sim2").locator('.route[data-routing="A"]').focus();
  await page.keyboard.press("Tab");
  check(await page.evaluate(() => document.activeElement.closest('li[data-id="sim2"]') !== null && document.activeElement.dataset.routing === "B"), "Tab moves from A to B");
  await page.keyboard.press("Space");
  await page.waitForFunction(() => document.querySelector('li[data-id="sim2"] .route[data-routing="B"]').getAttribute("aria-pressed") === "true", null, { timeout: PATIENCE });
  check((await api("/api/switchers/sim2")).routing === "B", "Space switched sim2");
  check(await page.locator("#log li").count() > 0, "the log shows recent events");
  await page.screenshot({ path: join(shots, "web-page-en.png"), fullPage: true });

  // A change at the unit's front panel appears without a reload.
  await page.waitForFunction(() => document.querySelector('li[data-id="markup"] .route[data-routing="B"]').getAttribute("aria-pressed") === "true", null, { timeout: 40000 }).catch(() => {});
  check((await api("/api/switchers/markup")).routing === "B" &&
        await card("markup").locator('.route[data-routing="B"]').getAttribute("aria-pressed") === "true",
        "a front-panel change appears");
  check(await page.evaluate(() => window.notReloaded === true), "without a reload");
  check(alerts.length === 0, "no script from a name ran");

  // A phone's width: nothing wider than the screen.
  await page.setViewportSize({ width: 390, height: 844 });
  check(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), "fits a phone's width");
  await page.screenshot({ path: join(shots, "web-page-phone.png"), fullPage: false });

  // Chinese from the browser's language.
  const zh = await context.browser()?.newContext?.({ locale: "zh-CN" });
  const zhPage = zh ? await zh.newPage() : await context.newPage();
  if (!zh) await zhPage.addInitScript(() => Object.defineProperty(navigator, "languages", { get: () => ["zh-CN", "zh"] }));
  await zhPage.setViewportSize({ width: 1280, height: 900 });
  await zhPage.goto(base);
  await zhPage.waitForFunction(() => document.querySelectorAll("li.switcher").length === 5, null, { timeout: PATIENCE });
  check(await zhPage.locator("h1").textContent() === "MQ5830 切换器", "Chinese for a Chinese browser");
  check(await zhPage.locator('li[data-id="sim1"] .badge').textContent() === "在线", "its states in Chinese");
  await zhPage.screenshot({ path: join(shots, "web-page-zh.png"), fullPage: true });
} catch (e) {
  failures++;
  console.log(`FAILED: ${e.message}`);
} finally {
  await context.close();
  rmSync(profile, { recursive: true, force: true });
}
console.log(`browser part took ${((Date.now() - started) / 1000).toFixed(1)} s`);
console.log(`${passes} passed, ${failures} failed`);
process.exit(failures === 0 && passes > 0 ? 0 : 1);
