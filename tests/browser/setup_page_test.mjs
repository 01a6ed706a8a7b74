// The setup page in headless Chromium: a user changes the resolution, ticks
// Edge Taper, gives two pens a new power, types a width and presses OK; the
// settings command then shows what was stored.
import { spawn, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { createRequire } from "node:module";

const SKIP = 77;
const [program, artifactDir] = process.argv.slice(2);
if (!program || !artifactDir) {
  console.error("usage: setup_page_test.mjs LUMERIC_PROGRAM ARTIFACT_DIR");
  process.exit(2);
}

function findChromium() {
  for (const name of ["chromium", "chromium-browser"]) {
    const r = spawnSync("sh", ["-c", `command -v ${name}`], { encoding: "utf8" });
    if (r.status === 0 && r.stdout.trim()) return r.stdout.trim();
  }
  return null;
}

let chromium;
try {
  const require = createRequire(import.meta.url);
  ({ chromium } = require("playwright-core"));
} catch {
  console.log("SKIPPED: playwright-core is not installed in tests/browser (scripts/bootstrap installs it)");
  process.exit(SKIP);
}
const executablePath = findChromium();
if (!executablePath) {
  console.log("SKIPPED: chromium is not on PATH (scripts/bootstrap installs it)");
  process.exit(SKIP);
}

const home = fs.mkdtempSync(path.join(os.tmpdir(), "lumeric-browser-home-"));
const profile = fs.mkdtempSync(path.join(os.tmpdir(), "lumeric-browser-profile-"));
const env = { ...process.env, LUMERIC_HOME: home };
let server, context;
let failed = false;

function fail(message) {
  failed = true;
  console.error("FAIL: " + message);
}
function expect(condition, message) {
  if (!condition) fail(message);
}

// Starts `lumeric setup` and waits for the page's address on its output.
function startServer() {
  return new Promise((resolve, reject) => {
    const child = spawn(program, ["setup", "--no-open", "--port", "0"], { env, stdio: ["ignore", "pipe", "pipe"] });
    let out = "", err = "";
    const timer = setTimeout(() => reject(new Error("no address printed within 10 s:\n" + out + err)), 10000);
    child.stdout.on("data", d => {
      out += d;
      const m = /Setup page: (http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]{32})/.exec(out);
      if (m) { clearTimeout(timer); resolve({ child, url: m[1], output: () => out, errors: () => err }); }
    });
    child.stderr.on("data", d => { err += d; });
    child.on("exit", code => { clearTimeout(timer); reject(new Error(`lumeric setup ended (${code}) before serving:\n${out}${err}`)); });
  });
}

function exited(child, ms) {
  return new Promise(resolve => {
    if (child.exitCode !== null) return resolve(child.exitCode);
    const timer = setTimeout(() => resolve(null), ms);
    child.on("exit", code => { clearTimeout(timer); resolve(code); });
  });
}

try {
  server = await startServer();
  context = await chromium.launchPersistentContext(profile, {
    executablePath,
    headless: true,
    // As root chromium cannot sandbox; playwright then adds --no-sandbox itself.
    chromiumSandbox: process.getuid() !== 0,
    args: ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
           "--disable-component-update", "--disable-sync"],
    viewport: { width: 1000, height: 760 },
  });
  const page = context.pages()[0] || await context.newPage();
  page.setDefaultTimeout(10000);
  page.on("console", m => { if (m.type() === "error" || m.type() === "warning") console.log("page: " + m.text()); });
  await page.goto(server.url);

  const dialog = page.locator('.win[data-template="101"]');
  await dialog.waitFor();
  const control = id => dialog.locator(`[data-id="${id}"]`);
  // Each event is answered before the next: wait for the page to be idle.
  const settle = () => page.waitForFunction(() => document.body.dataset.busy === "0");

  // The dialog's own texts, access keys underlined.
  expect((await control(188).textContent()) === "Edge Taper", "Edge Taper box text");
  expect((await control(188).locator("u").textContent()) === "r", "Edge Tape&r shows an underlined r");
  expect((await page.locator(".titlebar .caption").first().textContent()) === "Lumeric on FILE:  *", "caption");
  // Drawn at two pixels per dialog unit: OK is 45 x 15 units at (5, 172).
  const ok = await control(1).boundingBox();
  const client = await dialog.locator(".client").boundingBox();
  expect(Math.round(ok.width) === 90 && Math.round(ok.height) === 30, `OK is ${ok.width} x ${ok.height} px`);
  expect(Math.round(ok.x - client.x) === 10 && Math.round(ok.y - client.y) === 344, "OK sits at (10, 344) px");

  // Resolution 500 DPI.
  await control(181).selectOption({ label: "500 DPI" });
  await settle();
  // Edge Taper, which also switches Invert Fill and Mirror on.
  await page.getByRole("checkbox", { name: "Edge Taper" }).click();
  await settle();
  expect((await page.getByRole("checkbox", { name: "Invert Fill" }).getAttribute("aria-checked")) === "true",
         "Edge Taper switched Invert Fill on");

  // The pen table is in force with Software Override.
  await page.getByRole("checkbox", { name: "Software Override" }).click();
  await settle();
  const pens = control(186);
  await pens.getByRole("option").nth(1).click();  // Red
  await settle();
  await pens.getByRole("option").nth(2).click();  // Green
  await settle();
  expect((await pens.locator('[aria-selected="true"]').count()) === 2, "two pens selected");
  const power = control(177);
  expect(await power.isEnabled(), "the power field is enabled once pens are selected");
  // The bars run upside down: the up arrow raises the power by one step.
  const before = Number(await power.inputValue());
  await control(179).locator(".arrow.up").click();
  await settle();
  expect(Number(await power.inputValue()) === before + 1, `the up arrow moves the power from ${before} to ${before + 1}`);
  await power.fill("35");
  await settle();
  await control(185).click();  // Set
  await settle();
  const red = await pens.getByRole("option").nth(1).getAttribute("aria-label");
  expect(/\b35\b/.test(red), "the Red line shows its new power: " + red);

  // Width (landscape: the page's long side) 12.5 inches, left by pressing OK.
  const width = control(194);
  await width.click();
  await width.fill("12.5");
  await settle();

  // The About box opens over the dialog and goes away with OK.
  await dialog.getByRole("menuitem", { name: "Help" }).click();
  await dialog.getByRole("menuitem", { name: "About..." }).click();
  const about = page.locator('.win[data-template="102"]');
  await about.waitFor();
  expect((await about.locator('[data-id="135"]').textContent()) === "Lumeric Driver", "About shows the device name");
  expect((await about.locator('[data-id="136"]').textContent()).startsWith("Version 1.23"), "About shows the version");
  await about.locator('[data-id="1"]').click();
  await about.waitFor({ state: "detached" });

  // The keyboard alone: Tab goes round the enabled controls in the dialog's
  // order and comes back to where it started.
  const focused = () => page.evaluate(() => Number(document.activeElement && document.activeElement.dataset.id));
  const press = async key => { await page.keyboard.press(key); await settle(); };
  await control(189).focus();
  await settle();
  const stops = [await focused()];
  for (let i = 0; i < 60; i++) {
    await press("Tab");
    const f = await focused();
    if (f === stops[0]) break;
    stops.push(f);
  }
  expect(stops.length < 60, "Tab comes round: " + stops.join(" "));
  for (const id of [1, 2, 181, 186, 194, 137]) expect(stops.includes(id), `Tab reaches ${id}: ${stops.join(" ")}`);
  for (const id of stops) expect(await control(id).evaluate(el => !el.classList.contains("disabled")), `${id} is enabled`);
  expect(stops.includes(129) !== stops.includes(130), "one tab stop for the orientation buttons: " + stops.join(" "));
  await press("Shift+Tab");
  expect((await focused()) === stops[stops.length - 1], "Shift+Tab goes back round");

  // The orientation buttons are one group under the arrow keys.
  const orient = stops.includes(129) ? 129 : 130, otherOrient = orient === 129 ? 130 : 129;
  while ((await focused()) !== orient) await press("Tab");
  await press("ArrowDown");
  expect((await focused()) === otherOrient && (await control(otherOrient).getAttribute("aria-checked")) === "true",
         "ArrowDown checks the other orientation");
  await press("ArrowUp");
  expect((await control(orient).getAttribute("aria-checked")) === "true", "ArrowUp checks it back");

  // The pen list from the keyboard: Home, Down and Space select Yellow too.
  while ((await focused()) !== 186) await press("Tab");
  await press("Home");
  for (let i = 0; i < 3; i++) await press("ArrowDown");
  await press("Space");
  expect((await pens.getByRole("option").nth(3).getAttribute("aria-selected")) === "true", "Space selects Yellow");
  await press("Space");
  expect((await pens.getByRole("option").nth(3).getAttribute("aria-selected")) === "false", "Space again deselects it");

  // Save setup file: the file name is asked in the page; Enter there saves
  // and leaves the dialog open.
  const saved = path.join(home, "shop.las");
  await dialog.getByRole("menuitem", { name: "File" }).click();
  await dialog.getByRole("menuitem", { name: "Save setup file..." }).click();
  await page.locator("#ask-path").fill(path.join(home, "shop"));
  await page.locator("#ask-path").press("Enter");
  await settle();
  expect(fs.existsSync(saved) && fs.readFileSync(saved, "utf8").includes("[Lumeric]"), "the setup file is saved");
  expect(!(await page.locator("#ended").isVisible()) && fs.existsSync(path.join(home, "Lumeric.ini")) === false,
         "Enter in the prompt does not also press OK");

  // Esc in the Load prompt cancels the prompt alone; the edits stay.
  await dialog.getByRole("menuitem", { name: "File" }).click();
  await dialog.getByRole("menuitem", { name: "Load setup file..." }).click();
  await page.locator("#ask-path").press("Escape");
  await settle();
  expect(!(await page.locator("#modal").isVisible()), "Esc closes the prompt");
  expect(!(await page.locator("#ended").isVisible()) && (await width.inputValue()) === "12.500",
         "Esc in the prompt leaves the dialog and its edits: " + await width.inputValue());

  fs.mkdirSync(artifactDir, { recursive: true });
  await dialog.screenshot({ path: path.join(artifactDir, "setup-dialog.png") });

  await control(1).click();
  await page.locator("#ended.open").waitFor();
  expect((await page.locator("#ended").getAttribute("data-result")) === "1", "the page reports the settings stored");
  const code = await exited(server.child, 5000);
  expect(code === 0, `lumeric setup exits 0 after OK (got ${code}):\n${server.errors()}`);
  expect(server.output().includes("Settings stored."), "lumeric setup says the settings are stored");

  const shown = spawnSync(program, ["settings", "--raw"], { env, encoding: "utf8" });
  expect(shown.status === 0, "lumeric settings runs: " + shown.stderr);
  const s = shown.stdout;
  for (const line of ["Resolution=2", "ScanResolution=2", "Taper=1", "InvertColor=1", "TMirror=1", "Override=1",
                      "PenPowers=50 35 35 50 50 50 50 50"]) {
    expect(s.split("\n").includes(line), `lumeric settings shows ${line}`);
  }
  expect(s.includes("page 12.500 x 11.000 in, landscape, 500 dpi"), "the page line shows the new width:\n" + s);
} catch (e) {
  fail(e.stack || String(e));
} finally {
  if (context) await context.close().catch(() => {});
  if (server && server.child.exitCode === null) server.child.kill("SIGTERM");
  fs.rmSync(home, { recursive: true, force: true });
  fs.rmSync(profile, { recursive: true, force: true });
}
console.log(failed ? "setup page test: FAILED" : "setup page test: passed");
process.exit(failed ? 1 : 0);
