// The review page in headless Chromium, end to end: the page is written by review_fixture from
// rows, opened from file://, driven with clicks and keys, its decisions copied (clipboard allowed
// and refused), and the copied text filed into the destination by review_fixture apply.
// With TALONBY_RUN_PROBE built, the same round trip runs on a real sort output made with the real
// classifier from the repository's bird photographs (tests/data/photos).
// Exit 0: passed; 1: failed; 77: skipped (no chromium or playwright-core).
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const chromiumPath = process.env.TALONBY_CHROMIUM || "/usr/bin/chromium";
const fixture = process.env.TALONBY_REVIEW_FIXTURE;
const runProbe = process.env.TALONBY_RUN_PROBE;
const testData = process.env.TALONBY_TEST_DATA_DIR;
const screenshotDir = process.env.TALONBY_SCREENSHOTS;  // optional: where to leave screenshots

function skip(why) {
  console.log("SKIPPED: " + why);
  process.exit(77);
}
if (!fs.existsSync(chromiumPath)) skip(`chromium not found at ${chromiumPath}`);
let chromium;
try {
  ({ chromium } = await import(pathToFileURL(path.join(here, "node_modules/playwright-core/index.mjs")).href));
} catch (e) {
  skip("playwright-core is not installed (run npm install in tests/browser)");
}
if (!fixture || !fs.existsSync(fixture)) skip("review_fixture is not built");

const failures = [];
const started = Date.now();
function check(condition, what) {
  if (process.env.TALONBY_TRACE) console.log(`${Date.now() - started} ms: ${what.slice(0, 60)}`);
  if (!condition) {
    failures.push(what);
    console.log("FAIL: " + what);
  }
}
function checkEqual(actual, expected, what) {
  const a = JSON.stringify(actual), e = JSON.stringify(expected);
  check(a === e, `${what}: expected ${e}, got ${a}`);
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), "talonby-browser-"));
const launchArgs = ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                    "--disable-component-update", "--disable-sync"];
const contexts = [];
// The bound of every wait: far beyond what even a heavily loaded machine takes, so that only a
// page that never does what is waited for runs it out.
const patience = 120000;
async function newContext(colorScheme = "light") {
  const profile = fs.mkdtempSync(path.join(work, "profile-"));
  const ctx = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath, headless: true, args: launchArgs,
    viewport: { width: 1100, height: 900 }, colorScheme,
  });
  ctx.setDefaultTimeout(patience);
  contexts.push(ctx);
  return ctx;
}
// A page that records console errors, script errors, dialogs and every request.
async function openPage(ctx, file) {
  const page = ctx.pages()[0] || await ctx.newPage();
  page.problems = [];
  page.requests = [];
  page.on("console", (m) => { if (m.type() === "error" || m.type() === "warning") page.problems.push(`console ${m.type()}: ${m.text()}`); });
  page.on("pageerror", (e) => page.problems.push("script error: " + e.message));
  page.on("dialog", (d) => { page.problems.push("dialog: " + d.message()); d.dismiss(); });
  page.on("request", (r) => page.requests.push(r.url()));
  await page.goto(pathToFileURL(file).href);
  return page;
}
async function shoot(page, name) {
  if (!screenshotDir) return;
  fs.mkdirSync(screenshotDir, { recursive: true });
  await page.screenshot({ path: path.join(screenshotDir, name), fullPage: true });
}
// Reloads `page` once the browser holds what the page last stored: a page writes its local
// storage through its renderer, and a reload that comes first may read the older value. Another
// page of the same origin (every file: page here) reads the browser's copy. The reloaded document
// must read that copy too: a document whose storage reads otherwise is reloaded again (at most a
// few times), and a page that never reads it fails here, saying what it read.
async function reloadStored(page) {
  const key = await page.evaluate(() => "talonby.review." + location.pathname);
  const value = await page.evaluate((k) => localStorage.getItem(k), key);
  const probeFile = path.join(work, "storage-probe.html");
  if (!fs.existsSync(probeFile)) fs.writeFileSync(probeFile, "<!doctype html><title>probe</title>");
  const probe = await page.context().newPage();
  await probe.goto(pathToFileURL(probeFile).href);
  await probe.waitForFunction(([k, v]) => localStorage.getItem(k) === v, [key, value], { timeout: patience });
  await probe.close();
  let seen;
  for (let attempt = 1; attempt <= 4; attempt++) {
    await page.reload();
    seen = await page.evaluate((k) => localStorage.getItem(k), key);
    if (seen === value) return;
    console.error(`reload ${attempt} read ${JSON.stringify(seen)} from storage, not ${JSON.stringify(value)}`);
  }
  throw new Error(`the reloaded page reads ${JSON.stringify(seen)} from storage, not ${JSON.stringify(value)}`);
}
// Clicks Copy decisions and waits until the button has said "Copied", however briefly it stood:
// an observer set before the click records the text as it changes.
async function clickCopy(page) {
  await page.evaluate(() => {
    const button = document.getElementById("copy");
    if (window.copiedWatch) window.copiedWatch.disconnect();
    window.copiedSeen = false;
    window.copiedWatch = new MutationObserver(() => { if (button.textContent === "Copied") window.copiedSeen = true; });
    window.copiedWatch.observe(button, { childList: true, characterData: true, subtree: true });
  });
  await page.click("#copy");
  await page.waitForFunction(() => window.copiedSeen, null, { timeout: patience });
}
function run(cmd, args) {
  return execFileSync(cmd, args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
}
function filesBelow(dir) {
  const out = [];
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    if (e.isDirectory()) for (const f of filesBelow(path.join(dir, e.name))) out.push(e.name + "/" + f);
    else out.push(e.name);
  }
  return out.sort();
}

// ---- The page's state as the user sees it. ----
const state = (page) => page.evaluate(() => {
  const cards = [...document.querySelectorAll("#cards > .card")];
  return {
    decided: document.getElementById("decided").textContent,
    open: document.getElementById("open").textContent,
    current: cards.findIndex((c) => c.classList.contains("current")),
    decidedCards: cards.map((c, i) => (c.classList.contains("decided") ? i : -1)).filter((i) => i >= 0),
    chosen: cards.map((c) => [...c.querySelectorAll(".guess")].findIndex((g) => g.classList.contains("chosen"))),
    typed: cards.map((c) => c.querySelector("input").value),
  };
});

async function syntheticFixturePage() {
  const dest = path.join(work, "dest");
  const uncertain = path.join(dest, "_Uncertain");
  fs.mkdirSync(uncertain, { recursive: true });
  const colours = ["#6b8f71", "#a0522d", "#4682b4", "#8b7d6b", "#556b2f", "#9370db"];
  const rows = [
    { f: "IMG_0001.JPG", k: [["Ardea_cinerea", 0.41], ["Ardea_purpurea", 0.2], ["Turdus_merula", 0.1]], i: "0123456789abcdef" },
    { f: 'heron, "dusk" #2.jpg', k: [["Ara_macao", 0.35], ["<b>odd</b>_label", 0.12]], i: "1123456789abcdef" },
    { f: "<b onmouseover=alert(1)>x.png", k: [["Passer_domesticus", 0.3]], i: "2123456789abcdef" },
    { f: "http:evil.example.jpg", k: [["Turdus_merula", 0.25], ["Ardea_cinerea", 0.2], ["Passer_domesticus", 0.1]], i: "3123456789abcdef" },
    { f: "clip.MOV", k: [["Ardea_cinerea", 0.3]], i: "4123456789abcdef" },
    { f: "it's 100%.jpg", k: [["Ardea_cinerea", 0.3]], i: "5123456789abcdef" },
  ];
  rows.forEach((row, i) => {
    const file = path.join(uncertain, row.f);
    if (row.f.endsWith(".MOV")) {
      run("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=10", "-t", "1",
                     "-pix_fmt", "yuv420p", "-c:v", "libx264", "-f", "mov", file]);
    } else {
      const format = row.f.endsWith(".png") ? "png:" : "jpg:";
      run("convert", ["-size", "480x320", `gradient:${colours[i]}-white`, format + file]);
    }
  });
  fs.writeFileSync(path.join(uncertain, "IMG_0001.CR3"), "raw partner");
  fs.writeFileSync(path.join(uncertain, "IMG_0001.xmp"), "stem sidecar");
  fs.writeFileSync(path.join(uncertain, "IMG_0001.JPG.xmp"), "whole-name sidecar");
  fs.writeFileSync(path.join(uncertain, "review.csv"), "filename,guess1,conf1,guess2,conf2,guess3,conf3\n");
  fs.mkdirSync(path.join(dest, "Grey Heron"));
  fs.writeFileSync(path.join(dest, "Grey Heron", "IMG_0001.JPG"), "filed earlier");
  const rowsFile = path.join(work, "rows.json");
  fs.writeFileSync(rowsFile, JSON.stringify(rows));
  run(fixture, ["page", dest, rowsFile, "0.5375"]);
  return { dest, rows, rowsFile, html: path.join(uncertain, "review.html") };
}

async function testSyntheticPage() {
  const { dest, rows, rowsFile, html } = await syntheticFixturePage();
  const names = rows.map((r) => r.f);
  const ctx = await newContext();
  const page = await openPage(ctx, html);
  await page.waitForLoadState("load");

  // Texts and counters.
  checkEqual(await page.title(), "Uncertain photographs — Talonby", "title");
  checkEqual(await page.textContent("h1"), "These ones need your eye", "heading");
  checkEqual(await page.textContent(".lede"),
    "6 photographs did not reach the 54% confidence the sort needs, so they were left here rather than " +
    "filed under a guess. The model’s best three are below each one. Nothing has been moved for you — " +
    "this is a place to decide.", "lede");
  checkEqual(await page.$$eval(".bar .lbl", (l) => l.map((e) => e.textContent)), ["decided of 6", "still open"], "counter labels");
  checkEqual(await page.$$eval(".bar button", (l) => l.map((e) => e.textContent)), ["Copy decisions", "Reset"], "buttons");
  checkEqual((await page.textContent(".help")).replace(/\s+/g, " "),
    "Click a name to choose it, or press 1 2 3. If it is none of them, type the bird yourself — the model " +
    "knows 964 species and the world has closer to eleven thousand, so a bird it has never met is an " +
    "ordinary outcome. J/K move. Click a photograph to see it full size. Your choices are kept in this " +
    "browser and copied out as a list — the app does not move anything on their own.", "help");
  checkEqual(await page.$$eval(".help kbd", (l) => l.map((e) => e.textContent)), ["1", "2", "3", "J", "K"], "key caps");
  check(/^Written by Talonby on \d{1,2} \S+ \d{4}, \d\d:\d\d\. The photographs are referenced by name from this folder, so keep this file beside them\. review\.csv next door holds the same predictions for anything that reads spreadsheets\.$/
    .test((await page.textContent("footer")).replace(/\s+/g, " ")), "footer text");
  let s = await state(page);
  checkEqual([s.decided, s.open, s.current], ["0", "6", 0], "initial counters and current card");

  // Hostile names and labels are shown literally and run nothing.
  checkEqual(await page.$$eval(".fname", (l) => l.map((e) => e.textContent)), names, "file names shown literally");
  checkEqual(await page.$$eval(".card", (l) => l.map((c) => c.querySelectorAll(".guess").length)), [3, 2, 1, 3, 1, 1], "guess lines");
  checkEqual(await page.$$eval("#c1 .gname", (l) => l.map((e) => e.textContent)), ["Scarlet Macaw", "<B>Odd</B>_Label"], "label shown literally");
  checkEqual(await page.$$eval("#c0 .gsci", (l) => l.map((e) => e.textContent)), ["Ardea cinerea", "Ardea purpurea", "Turdus merula"], "scientific names");
  checkEqual(await page.$$eval("#c0 .pct", (l) => l.map((e) => e.textContent)), ["41.0%", "20.0%", "10.0%"], "percentages");
  checkEqual(await page.$eval("#c0 .meter > span", (e) => e.style.width), "41%", "meter width");
  checkEqual(await page.evaluate(() => document.querySelectorAll("#cards b, #cards [onmouseover]").length), 0, "no markup from data");
  const media = await page.$$eval(".media > :first-child", (l) => l.map((m) => [m.tagName, m.src, m.loading || "", m.controls || false, m.preload || ""]));
  media.forEach(([tag, src], i) => {
    const url = new URL(src);
    check(url.protocol === "file:" && decodeURIComponent(url.pathname) === path.join(dest, "_Uncertain", names[i]),
          `media address of ${names[i]} is beside the page: ${src}`);
    checkEqual(tag, names[i].endsWith(".MOV") ? "VIDEO" : "IMG", `media element of ${names[i]}`);
  });
  checkEqual(media[4].slice(3), [true, "metadata"], "clip player controls and metadata preload");
  checkEqual(media[0][2], "lazy", "images load lazily");
  for (let i = 0; i < names.length; i++) {
    if (names[i].endsWith(".MOV")) continue;
    await page.locator(`#c${i} img`).scrollIntoViewIfNeeded();
    await page.waitForFunction((n) => { const im = document.querySelector(`#c${n} img`); return im.complete; }, i);
    check(await page.$eval(`#c${i} img`, (im) => im.naturalWidth === 480), `picture of ${names[i]} shows`);
  }
  await page.evaluate(() => window.scrollTo(0, 0));
  await shoot(page, "review-initial.png");

  // Keys: 1 chooses and moves on; 1 again removes; j/k and arrows move and clamp; 3 on a
  // photograph with two guesses makes no decision.
  await page.keyboard.press("1");
  s = await state(page);
  checkEqual([s.decided, s.open, s.current, s.chosen[0]], ["1", "5", 1, 0], "key 1 chooses the first guess and moves on");
  await page.keyboard.press("k");
  await page.keyboard.press("1");
  s = await state(page);
  checkEqual([s.decided, s.open, s.current, s.chosen[0]], ["0", "6", 0, -1], "key 1 again removes the choice");
  await page.keyboard.press("k");
  checkEqual((await state(page)).current, 0, "k clamps at the first card");
  await page.keyboard.press("ArrowDown");
  await page.keyboard.press("j");
  await page.keyboard.press("ArrowUp");
  checkEqual((await state(page)).current, 1, "j and the arrows move the current card");
  const scrollBefore = await page.evaluate(() => window.scrollY);
  await page.keyboard.press("3");
  s = await state(page);
  checkEqual([s.decided, s.current, s.chosen[1]], ["0", 1, -1], "a digit beyond the guesses decides nothing");
  await page.keyboard.press("2");
  s = await state(page);
  checkEqual([s.decided, s.current, s.chosen[1]], ["1", 2, 1], "key 2 chooses the second guess");
  for (let i = 0; i < 8; i++) await page.keyboard.press("j");
  checkEqual((await state(page)).current, 5, "j clamps at the last card");
  await page.waitForFunction((before) => window.scrollY !== before, scrollBefore, { timeout: patience })
    .catch(() => {});
  check((await page.evaluate(() => window.scrollY)) !== scrollBefore, "moving scrolls the current card into view");

  // Clicks: a guess chooses it and moves on, a card becomes current, a picture opens the
  // enlarged view (closed by Escape or a click), a clip never does.
  await page.click("#c3 .guess >> nth=0");
  s = await state(page);
  checkEqual([s.chosen[3], s.current], [0, 4], "clicking a guess chooses it and moves on");
  await page.click("#c0 .fname");
  checkEqual((await state(page)).current, 0, "clicking a card makes it current");
  await page.click("#c0 .guess >> nth=0");
  checkEqual((await state(page)).current, 1, "clicking a guess on the current card moves on");
  await page.click("#c0 img");
  check(await page.isVisible("#zoom"), "a picture opens the enlarged view");
  checkEqual(await page.$eval("#zoom img", (im) => im.src), media[0][1], "the enlarged view shows that picture");
  await shoot(page, "review-zoom.png");
  await page.keyboard.press("Escape");
  check(!(await page.isVisible("#zoom")), "Escape closes the enlarged view");
  await page.click("#c2 img");
  await page.click("#zoom");
  check(!(await page.isVisible("#zoom")), "a click closes the enlarged view");
  await page.click("#c4 video", { position: { x: 30, y: 30 } });
  check(!(await page.isVisible("#zoom")), "a clip does not open the enlarged view");

  // Typing: a typed name replaces a chosen guess; keys in the field are text, not shortcuts;
  // clearing the field removes the decision.
  await page.click("#c1 .guess >> nth=0");  // card 1: choose Scarlet Macaw, then type over it
  await page.click("#c1 input");
  await page.keyboard.type("j1");
  s = await state(page);
  checkEqual([s.chosen[1], s.typed[1], s.current], [-1, "j1", 1], "typing replaces the guess and keys stay text");
  check(await page.$eval("#c1 input", (e) => e.classList.contains("typed")), "a typed name is marked");
  await page.fill("#c1 input", "");
  s = await state(page);
  checkEqual([s.decidedCards.includes(1), s.decided], [false, "2"], "clearing the field removes the decision");
  await page.click("#c1 .guess >> nth=1");
  await page.fill("#c4 input", 'Rüppell\'s "Warbler", ×');
  await page.fill("#c5 input", "  Koklass Pheasant  ");
  await page.click("#c5 .fname");  // leave the field
  s = await state(page);
  checkEqual([s.decided, s.open], ["5", "1"], "counters after deciding five");
  checkEqual(s.chosen, [0, 1, -1, 0, -1, -1], "chosen guesses");
  await page.evaluate(() => window.scrollTo(0, 0));
  await shoot(page, "review-decided.png");

  // Decisions survive a reload.
  await reloadStored(page);
  s = await state(page);
  checkEqual([s.decided, s.open, s.chosen], ["5", "1", [0, 1, -1, 0, -1, -1]], "decisions after a reload");
  checkEqual([s.typed[4], s.typed[5]], ['Rüppell\'s "Warbler", ×', "Koklass Pheasant"], "typed names after a reload");

  // Copy decisions with the clipboard allowed.
  const expected = 'filename,species\n' +
    '"IMG_0001.JPG","Grey Heron"\n' +
    '"heron, ""dusk"" #2.jpg","<B>Odd</B>_Label"\n' +
    '"http:evil.example.jpg","Eurasian Blackbird"\n' +
    '"clip.MOV","Rüppell\'s ""Warbler"", ×"\n' +
    '"it\'s 100%.jpg","Koklass Pheasant"';
  await ctx.grantPermissions(["clipboard-read", "clipboard-write"]);
  await clickCopy(page);
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  checkEqual(copied, expected, "copied decisions");
  check(!(await page.$("#manual")), "no text area when the clipboard takes the text");
  await page.waitForFunction(() => document.getElementById("copy").textContent === "Copy decisions", null, { timeout: patience });

  // A page rewritten at the same place lists, counts and copies only its own photographs.
  const fewer = JSON.parse(fs.readFileSync(rowsFile, "utf8")).slice(0, 3);
  const fewerFile = path.join(work, "rows-fewer.json");
  fs.writeFileSync(fewerFile, JSON.stringify(fewer));
  const before = fs.readFileSync(html);
  run(fixture, ["page", dest, fewerFile, "0.5375"]);
  await reloadStored(page);
  s = await state(page);
  checkEqual([s.decided, s.open, s.decidedCards], ["2", "1", [0, 1]], "rewritten page counts only its photographs");
  fs.writeFileSync(html, before);
  await reloadStored(page);
  checkEqual((await state(page)).decided, "5", "older decisions come back with the older page");

  // Copy refused by the browser: the text appears in a selected text area.
  const refusedCtx = await newContext("dark");
  const refused = await openPage(refusedCtx, html);
  const cdp = await refusedCtx.newCDPSession(refused);
  await cdp.send("Browser.setPermission", { permission: { name: "clipboard-write" }, setting: "denied" });
  await refused.keyboard.press("1");
  await refused.click("#copy");
  await refused.waitForSelector("#manual").catch(async (e) => {
    throw new Error(`${e.message}\nthe Copy button reads "${await refused.textContent("#copy")}"`);
  });
  const manual = await refused.$eval("#manual", (t) => [t.value, t.selectionStart, t.selectionEnd, document.activeElement === t]);
  const refusedText = 'filename,species\n"IMG_0001.JPG","Grey Heron"';
  checkEqual(manual, [refusedText, 0, refusedText.length, true], "refused copy shows the selected text");
  checkEqual(await refused.textContent("#copy"), "Copy decisions", "refused copy leaves the button");
  await refused.click("#c2 .guess >> nth=0");
  await refused.click("#copy");
  await refused.waitForFunction(() => document.getElementById("manual").value.split("\n").length !== 2, null, { timeout: patience })
    .catch(() => {});
  checkEqual(await refused.$$eval("#manual", (l) => l.length), 1, "the text area is reused");
  checkEqual(await refused.$eval("#manual", (t) => t.value.split("\n").length), 3, "the text area holds the new text");
  await shoot(refused, "review-dark-refused.png");
  check(refused.problems.length === 0, "refused page: " + refused.problems.join("; "));

  // Reset empties the decisions and the stored entry.
  await page.click("#reset");
  s = await state(page);
  checkEqual([s.decided, s.open, s.current, s.chosen, s.typed], ["0", "6", 0, [-1, -1, -1, -1, -1, -1], ["", "", "", "", "", ""]], "after Reset");
  checkEqual(await page.evaluate(() => localStorage.getItem("talonby.review." + location.pathname)), null, "stored entry removed");
  await reloadStored(page);
  checkEqual((await state(page)).decided, "0", "no decisions after Reset and a reload");

  check(page.problems.length === 0, "page problems: " + page.problems.join("; "));
  const offPage = [...page.requests, ...refused.requests].filter((u) => !u.startsWith("file:"));
  checkEqual(offPage, [], "requests other than file:");

  // The copied text, filed into the destination.
  const decisionsFile = path.join(work, "decisions.txt");
  fs.writeFileSync(decisionsFile, copied);
  const outcome = JSON.parse(run(fixture, ["apply", dest, decisionsFile]));
  checkEqual(outcome.decisions.length, 5, "parsed decisions");
  checkEqual([outcome.moved, outcome.notFound, outcome.failed], [5, [], []], "filing outcome");
  checkEqual(outcome.folders.sort(), ["<B>Odd< B>_Label", "Eurasian Blackbird", "Grey Heron", "Koklass Pheasant", 'Rüppell\'s "Warbler", ×'].sort(), "species folders");
  checkEqual(filesBelow(dest), [
    "<B>Odd< B>_Label/heron, \"dusk\" #2.jpg",
    "Eurasian Blackbird/http:evil.example.jpg",
    "Grey Heron/IMG_0001.JPG",
    "Grey Heron/IMG_0001_1.CR3",
    "Grey Heron/IMG_0001_1.JPG",
    "Grey Heron/IMG_0001_1.JPG.xmp",
    "Grey Heron/IMG_0001_1.xmp",
    "Koklass Pheasant/it's 100%.jpg",
    "Rüppell's \"Warbler\", ×/clip.MOV",
    "_Uncertain/<b onmouseover=alert(1)>x.png",
    "_Uncertain/review.csv",
    "_Uncertain/review.html",
  ].sort(), "files after filing");
  checkEqual(fs.readFileSync(path.join(dest, "Grey Heron", "IMG_0001.JPG"), "utf8"), "filed earlier", "nothing replaced");
  const again = JSON.parse(run(fixture, ["apply", dest, decisionsFile]));
  checkEqual([again.moved, again.notFound.length, again.failed], [0, 5, []], "filing again finds them gone");
}

// File names that are not UTF-8 (Latin-1 bytes, as old card readers and archives write them):
// each is shown with U+FFFD, its picture loads, two names that look alike keep decisions of their
// own, and the copied text files each photograph under its exact bytes with its partner and
// sidecar.
async function testNamesThatAreNotUTF8() {
  const dest = path.join(work, "latin1-dest");
  const uncertain = path.join(dest, "_Uncertain");
  fs.mkdirSync(uncertain, { recursive: true });
  const bytesOf = (name) => Buffer.concat([Buffer.from(uncertain + "/"), Buffer.from(name, "latin1")]);
  const made = path.join(work, "made.jpg");
  const grebes = ["gr\u00e8be.jpg", "gr\u00e9be.jpg"];  // one byte apart: E8 and E9
  grebes.forEach((name, i) => {
    run("convert", ["-size", "480x320", `gradient:${i ? "#4682b4" : "#a0522d"}-white`, "jpg:" + made]);
    fs.renameSync(made, bytesOf(name));
  });
  fs.writeFileSync(bytesOf("gr\u00e9be.CR3"), "raw partner");
  fs.writeFileSync(bytesOf("gr\u00e9be.xmp"), "stem sidecar");
  // A name that is, letter for letter, the percent-encoding of the second one's bytes.
  run("convert", ["-size", "480x320", "gradient:#556b2f-white", "jpg:" + path.join(uncertain, "gr%E9be.jpg")]);
  // Rows without tokens (as a record written before them keeps them): each is kept by its name.
  const rows = [
    { fp: "gr%E8be.jpg", k: [["Ardea_cinerea", 0.41], ["Turdus_merula", 0.2]] },
    { fp: "gr%E9be.jpg", k: [["Passer_domesticus", 0.3]] },
    { f: "gr%E9be.jpg", k: [["Passer_domesticus", 0.3]] },
  ];
  const rowsFile = path.join(work, "rows-latin1.json");
  fs.writeFileSync(rowsFile, JSON.stringify(rows));
  run(fixture, ["page", dest, rowsFile, "0.5"]);

  const ctx = await newContext();
  const page = await openPage(ctx, path.join(uncertain, "review.html"));
  await page.waitForLoadState("load");
  const shown = "gr\ufffdbe.jpg";
  checkEqual(await page.$$eval(".fname", (l) => l.map((e) => e.textContent)), [shown, shown, "gr%E9be.jpg"],
             "names shown with U+FFFD");
  for (let i = 0; i < 3; i++) {
    await page.waitForFunction((n) => document.querySelector(`#c${n} img`).complete, i);
    check(await page.$eval(`#c${i} img`, (im) => im.naturalWidth === 480), `picture of ${grebes[i]} shows`);
  }
  await page.keyboard.press("1");
  await page.fill("#c1 input", "Great Crested Grebe");
  await page.click("#c1 .fname");
  const s = await state(page);
  checkEqual([s.decided, s.open, s.chosen, s.typed], ["2", "1", [0, -1, -1], ["", "Great Crested Grebe", ""]],
             "look-alike names keep decisions of their own");
  await reloadStored(page);
  checkEqual((await state(page)).typed, ["", "Great Crested Grebe", ""], "their decisions after a reload");
  await ctx.grantPermissions(["clipboard-read", "clipboard-write"]);
  await clickCopy(page);
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  checkEqual(copied, `filename,species\n"${shown}","Grey Heron","gr%E8be.jpg"\n"${shown}","Great Crested Grebe","gr%E9be.jpg"`,
             "copied decisions carry the exact names");
  check(page.problems.length === 0, "page problems: " + page.problems.join("; "));

  const decisionsFile = path.join(work, "latin1-decisions.txt");
  fs.writeFileSync(decisionsFile, copied);
  const outcome = JSON.parse(run(fixture, ["apply", dest, decisionsFile]));
  checkEqual([outcome.moved, outcome.notFound, outcome.failed], [2, [], []], "filing outcome of names that are not UTF-8");
  const below = (dir) => fs.readdirSync(dir, { encoding: "buffer", withFileTypes: true }).flatMap((e) => {
    const name = e.name.toString("latin1");
    return e.isDirectory() ? below(Buffer.concat([Buffer.from(dir), Buffer.from("/"), e.name])).map((f) => name + "/" + f) : [name];
  }).sort();
  checkEqual(below(dest), [
    "Great Crested Grebe/gr\u00e9be.CR3",
    "Great Crested Grebe/gr\u00e9be.jpg",
    "Great Crested Grebe/gr\u00e9be.xmp",
    "Grey Heron/gr\u00e8be.jpg",
    "_Uncertain/gr%E9be.jpg",
    "_Uncertain/review.html",
  ], "files filed under their exact bytes");
}

// The round trip on a real sort output: run_probe sorts the repository's photographs with the real
// classifier at the highest gate (0.95), so the photographs it is unsure of land in _Uncertain
// (the tern, which it ranks at under 10%, always does) with review.csv and review.html.
async function testRealSortOutput() {
  const photos = path.join(testData, "photos");
  if (!runProbe || !fs.existsSync(runProbe)) { console.log("real sort output: run_probe not built, part skipped"); return; }
  const source = path.join(work, "real-source");
  const dest = path.join(work, "real-dest");
  fs.mkdirSync(source);
  fs.mkdirSync(dest);
  const sources = { "Onychoprion_fuscatus.jpg": "tern.jpg", "Bombycilla_cedrorum.jpg": "waxwing, cedar.jpg",
                    "Cepphus_grylle.jpg": "guillemot.jpg", "Amazilia_yucatanensis.jpg": "hummingbird.jpg" };
  for (const [from, to] of Object.entries(sources)) fs.copyFileSync(path.join(photos, from), path.join(source, to));
  fs.writeFileSync(path.join(source, "tern.xmp"), "<x:xmpmeta/>");
  const events = run(runProbe, ["--source", source, "--dest", dest, "--confidence", "100"])
    .split("\n").filter((l) => l.startsWith("{")).map((l) => JSON.parse(l));
  check(events.some((e) => e.event === "sortFinished"), "real run finished");
  const uncertain = path.join(dest, "_Uncertain");
  const reviewFiles = ["review.csv", "review.html"];
  const left = fs.readdirSync(uncertain).filter((n) => !reviewFiles.includes(n) && !n.endsWith(".xmp")).sort();
  check(left.includes("tern.jpg"), "the tern is uncertain: " + left.join(", "));
  check(fs.existsSync(path.join(uncertain, "tern.xmp")), "the tern's sidecar is beside it");
  checkEqual(fs.readFileSync(path.join(uncertain, "review.csv"), "utf8").trim().split("\n").length, left.length + 1, "review.csv lines");

  const ctx = await newContext();
  const page = await openPage(ctx, path.join(uncertain, "review.html"));
  await page.waitForLoadState("load");
  checkEqual(await page.$$eval(".fname", (l) => l.map((e) => e.textContent).sort()), left, "real page lists the uncertain photographs");
  check((await page.textContent(".lede")).startsWith(`${left.length} photograph${left.length === 1 ? "" : "s"} did not reach the 95% confidence`), "real page lede");
  const tops = await page.$$eval(".card", (l) => l.map((c) => [c.querySelector(".fname").textContent, c.querySelector(".gname").textContent]));
  for (let i = 0; i < tops.length; i++) await page.keyboard.press("1");
  checkEqual(await page.textContent("#open"), "0", "every real photograph decided");
  await page.evaluate(() => window.scrollTo(0, 0));
  await shoot(page, "review-real.png");
  await ctx.grantPermissions(["clipboard-read", "clipboard-write"]);
  await clickCopy(page);
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  const q = (t) => '"' + t.replace(/"/g, '""') + '"';
  checkEqual(copied, ["filename,species", ...tops.map(([f, n]) => q(f) + "," + q(n))].join("\n"), "real copied decisions");
  check(page.problems.length === 0, "real page problems: " + page.problems.join("; "));
  checkEqual(page.requests.filter((u) => !u.startsWith("file:")), [], "real page requests other than file:");

  const decisionsFile = path.join(work, "real-decisions.txt");
  fs.writeFileSync(decisionsFile, copied);
  const outcome = JSON.parse(run(fixture, ["apply", dest, decisionsFile]));
  checkEqual([outcome.moved, outcome.notFound, outcome.failed], [left.length, [], []], "real filing outcome");
  for (const [f, n] of tops) check(fs.existsSync(path.join(dest, n, f)), `${f} filed under ${n}`);
  const ternSpecies = tops.find(([f]) => f === "tern.jpg");
  if (ternSpecies) check(fs.existsSync(path.join(dest, ternSpecies[1], "tern.xmp")), "the tern's sidecar travelled with it");
  checkEqual(fs.readdirSync(uncertain).sort(), reviewFiles, "real _Uncertain keeps only the review files");
}

// Camera files no Linux browser decodes, sorted by run_probe with the real classifier at the
// highest gate so that every one is uncertain: a Canon card's RAW+JPEG pair (IMG_0001.CR2 sorts
// before IMG_0001.JPG, so the RAW leads the shot), a RAW alone, an iPhone's HEIC and a TIFF that
// stands on its side (EXIF orientation 6). Every card shows a decoded picture (the pair its
// JPEG's copy, the others the preview the run made from its decode), while the cards, review.csv
// and the copied decisions name each shot's leader as ever, and the pasted decisions file whole
// shots and take the previews with them.
async function testPicturesOfCameraFiles() {
  if (!runProbe || !fs.existsSync(runProbe)) { console.log("camera files: run_probe not built, part skipped"); return; }
  const photos = path.join(testData, "photos");
  const source = path.join(work, "camera-source");
  const dest = path.join(work, "camera-dest");
  fs.mkdirSync(source);
  fs.mkdirSync(dest);
  const photo = (species) => path.join(photos, species + ".jpg");
  const into = (name) => path.join(source, name);
  run(fixture, ["dng", photo("Amazilia_yucatanensis"), into("IMG_0001.CR2")]);
  fs.copyFileSync(photo("Amazilia_yucatanensis"), into("IMG_0001.JPG"));
  run(fixture, ["dng", photo("Onychoprion_fuscatus"), into("IMG_0002.CR2")]);
  run("heif-enc", ["-q", "80", photo("Picoides_arcticus"), "-o", into("IMG_0003.HEIC")]);
  run("convert", [photo("Pheucticus_melanocephalus"), into("IMG_0004.TIF")]);
  run("exiftool", ["-q", "-overwrite_original", "-n", "-Orientation=6", into("IMG_0004.TIF")]);
  const leaders = ["IMG_0001.CR2", "IMG_0002.CR2", "IMG_0003.HEIC", "IMG_0004.TIF"];

  const events = run(runProbe, ["--source", source, "--dest", dest, "--confidence", "100"])
    .split("\n").filter((l) => l.startsWith("{")).map((l) => JSON.parse(l));
  const finished = events.find((e) => e.event === "sortFinished");
  checkEqual(finished && [finished.result.unidentified, finished.result.errors], [4, 0], "every camera shot is uncertain");
  const uncertain = path.join(dest, "_Uncertain");
  const reviewFiles = ["review.csv", "review.html"];
  checkEqual(fs.readdirSync(uncertain).filter((n) => !n.startsWith(".") && !reviewFiles.includes(n)).sort(),
             ["IMG_0001.CR2", "IMG_0001.JPG", ...leaders.slice(1)], "camera files in _Uncertain");
  checkEqual(fs.readFileSync(path.join(uncertain, "review.csv"), "utf8").trim().split("\n").slice(1).map((l) => l.split(",")[0]),
             leaders, "review.csv names the leaders");

  const ctx = await newContext();
  const page = await openPage(ctx, path.join(uncertain, "review.html"));
  await page.waitForLoadState("load");
  checkEqual(await page.$$eval(".fname", (l) => l.map((e) => e.textContent)), leaders, "cards name the leaders");
  const pictures = [];
  for (let i = 0; i < leaders.length; i++) {
    await page.locator(`#c${i} img`).scrollIntoViewIfNeeded();
    await page.waitForFunction((n) => document.querySelector(`#c${n} img`).complete, i);
    pictures.push(await page.$eval(`#c${i} img`, (im) => [decodeURIComponent(new URL(im.src).pathname), im.naturalWidth, im.naturalHeight]));
  }
  pictures.forEach(([, width, height], i) => check(width > 0 && height > 0, `picture of ${leaders[i]} is decoded (${width} x ${height})`));
  checkEqual(pictures[0][0], path.join(uncertain, "IMG_0001.JPG"), "the pair shows its JPEG's copy");
  pictures.slice(1).forEach(([file, width, height], i) => {
    checkEqual(file, path.join(uncertain, ".previews", leaders[i + 1] + ".jpg"), `${leaders[i + 1]} shows its preview`);
    check(width <= 600 && height <= 300 && (width === 600 || height === 300), `preview of ${leaders[i + 1]} fits the card: ${width} x ${height}`);
  });
  check(pictures[3][2] > pictures[3][1], "the TIFF on its side shows upright");
  await page.click("#c1 img");
  check(await page.isVisible("#zoom"), "a preview opens the enlarged view");
  await page.keyboard.press("Escape");
  await page.evaluate(() => window.scrollTo(0, 0));
  await shoot(page, "review-camera-files.png");

  const tops = await page.$$eval(".card", (l) => l.map((c) => [c.querySelector(".fname").textContent, c.querySelector(".gname").textContent]));
  await page.click("#c0 .fname");
  for (let i = 0; i < tops.length; i++) await page.keyboard.press("1");
  checkEqual(await page.textContent("#open"), "0", "every camera shot decided");
  await ctx.grantPermissions(["clipboard-read", "clipboard-write"]);
  await clickCopy(page);
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  const q = (t) => '"' + t.replace(/"/g, '""') + '"';
  checkEqual(copied, ["filename,species", ...tops.map(([f, n]) => q(f) + "," + q(n))].join("\n"), "copied decisions name the leaders");
  check(page.problems.length === 0, "camera page problems: " + page.problems.join("; "));
  checkEqual(page.requests.filter((u) => !u.startsWith("file:")), [], "camera page requests other than file:");

  const decisionsFile = path.join(work, "camera-decisions.txt");
  fs.writeFileSync(decisionsFile, copied);
  const outcome = JSON.parse(run(fixture, ["apply", dest, decisionsFile]));
  checkEqual([outcome.moved, outcome.notFound, outcome.failed], [4, [], []], "camera filing outcome");
  const filed = tops.flatMap(([f, n]) => (f === "IMG_0001.CR2" ? ["IMG_0001.CR2", "IMG_0001.JPG"] : [f]).map((g) => `${n}/${g}`));
  checkEqual(filesBelow(dest), [...filed, ...reviewFiles.map((r) => "_Uncertain/" + r)].sort(), "whole shots filed, previews gone");
}

// A copy whose name is 253 bytes long, too long for "<copy>.jpg": its card shows the preview the
// run made under the long names' folder, and the decision copied from the page, filed by
// run_probe --decisions as the window's Paste files it, moves exactly that photograph and takes
// its preview along.
async function testLongCopyName() {
  if (!runProbe || !fs.existsSync(runProbe)) { console.log("long copy name: run_probe not built, part skipped"); return; }
  const source = path.join(work, "long-source");
  const dest = path.join(work, "long-dest");
  fs.mkdirSync(source);
  fs.mkdirSync(dest);
  const name = "héron " + "x".repeat(253 - 7 - 4) + ".TIF";
  checkEqual(Buffer.byteLength(name), 253, "length of the long name in bytes");
  run("convert", [path.join(testData, "photos", "Pheucticus_melanocephalus.jpg"), path.join(source, name)]);
  const events = run(runProbe, ["--source", source, "--dest", dest, "--confidence", "100"])
    .split("\n").filter((l) => l.startsWith("{")).map((l) => JSON.parse(l));
  const finished = events.find((e) => e.event === "sortFinished");
  checkEqual(finished && [finished.result.unidentified, finished.result.errors], [1, 0], "the long-named shot is uncertain");
  const uncertain = path.join(dest, "_Uncertain");
  const preview = path.join(uncertain, ".previews", "long-names", name, "preview.jpg");
  check(fs.existsSync(preview), "the long-named copy has a preview");

  const ctx = await newContext();
  const page = await openPage(ctx, path.join(uncertain, "review.html"));
  await page.waitForLoadState("load");
  checkEqual(await page.$$eval(".fname", (l) => l.map((e) => e.textContent)), [name], "the card names the long copy");
  await page.waitForFunction(() => document.querySelector("#c0 img").complete);
  const [shown, width, height] = await page.$eval("#c0 img", (im) => [decodeURIComponent(new URL(im.src).pathname), im.naturalWidth, im.naturalHeight]);
  checkEqual(shown, preview, "the card shows the preview");
  check(width > 0 && height > 0 && width <= 600 && height <= 300, `the preview is decoded and fits the card: ${width} x ${height}`);
  await page.keyboard.press("1");
  const species = await page.$eval("#c0 .gname", (e) => e.textContent);
  await ctx.grantPermissions(["clipboard-read", "clipboard-write"]);
  await clickCopy(page);
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  check(page.problems.length === 0, "long-name page problems: " + page.problems.join("; "));

  const decisionsFile = path.join(work, "long-decisions.txt");
  fs.writeFileSync(decisionsFile, copied);
  const filed = run(runProbe, ["--decisions", decisionsFile, "--dest", dest])
    .split("\n").filter((l) => l.startsWith("{")).map((l) => JSON.parse(l));
  const keysSorted = (o) => Object.fromEntries(Object.entries(o).sort(([a], [b]) => (a < b ? -1 : 1)));
  checkEqual(filed.map(keysSorted), [
    { event: "filed", name, folder: species, filedName: name },
    { event: "decisionsFiled", decisions: 1, moved: 1, folders: [species], notFound: 0, controlInSpecies: 0,
      refused: 0, failed: 0, quoteLeftOpen: false },
  ].map(keysSorted), "run_probe --decisions files the long-named photograph");
  checkEqual(filesBelow(dest), [`${species}/${name}`, "_Uncertain/review.csv", "_Uncertain/review.html"].sort(),
             "the photograph filed, its preview gone");
}

// Two runs of run_probe into one destination, each of a photograph named IMG_0001.JPG (the first
// filed from its decision in between): the second run's copy takes a name of its own, since
// review.csv still lists IMG_0001.JPG, and the page the second run writes at the same place opens
// with it undecided, though the browser keeps the first one's decision. A name a spreadsheet would run, and one with the apostrophe that guards it, are
// copied as review.csv writes them and each files its own photograph.
async function testASecondRunsPhotographStartsUndecided() {
  if (!runProbe || !fs.existsSync(runProbe)) { console.log("second run: run_probe not built, part skipped"); return; }
  const photos = path.join(testData, "photos");
  const dest = path.join(work, "runs-dest");
  const sortFrom = (name, files) => {
    const source = path.join(work, name);
    fs.mkdirSync(source);
    for (const [from, to] of Object.entries(files)) fs.copyFileSync(path.join(photos, from), path.join(source, to));
    run(runProbe, ["--source", source, "--dest", dest, "--confidence", "100"]);
  };
  const fileCopied = (text) => {
    const decisionsFile = path.join(work, "runs-decisions.txt");
    fs.writeFileSync(decisionsFile, text);
    return run(runProbe, ["--decisions", decisionsFile, "--dest", dest]).split("\n").filter((l) => l.startsWith("{"))
      .map((l) => JSON.parse(l)).filter((e) => e.event === "filed");
  };
  const copy = async (page) => {
    await clickCopy(page);
    const text = await page.evaluate(() => navigator.clipboard.readText());
    await page.waitForFunction(() => document.getElementById("copy").textContent === "Copy decisions", null, { timeout: patience });
    return text;
  };
  const uncertain = path.join(dest, "_Uncertain");
  const html = path.join(uncertain, "review.html");

  sortFrom("runs-first", { "Amazilia_yucatanensis.jpg": "IMG_0001.JPG" });
  const ctx = await newContext();
  await ctx.grantPermissions(["clipboard-read", "clipboard-write"]);
  const page = await openPage(ctx, html);
  await page.waitForLoadState("load");
  await page.fill("#c0 input", "First Bird");
  await page.click("#c0 .fname");
  checkEqual((await state(page)).decided, "1", "the first run's photograph decided");
  const first = fileCopied(await copy(page));
  checkEqual(first.map((e) => [e.name, e.folder]), [["IMG_0001.JPG", "First Bird"]], "the first run's photograph filed");

  sortFrom("runs-second", { "Cepphus_grylle.jpg": "IMG_0001.JPG", "Bombycilla_cedrorum.jpg": "=x.jpg",
                            "Picoides_arcticus.jpg": "'=x.jpg" });
  await reloadStored(page);
  const names = await page.$$eval(".fname", (l) => l.map((e) => e.textContent));
  checkEqual(names.slice().sort(), ["'=x.jpg", "=x.jpg", "IMG_0001_1.JPG"], "the second run's page");
  let s = await state(page);
  checkEqual([s.decided, s.open, s.typed], ["0", "3", ["", "", ""]], "the second run's IMG_0001.JPG starts undecided");
  for (let i = 0; i < names.length; i++) await page.fill(`#c${i} input`, "Bird of " + names[i]);
  await page.click("#c0 .fname");
  const copied = await copy(page);
  const q = (t) => '"' + t.replace(/"/g, '""') + '"';
  const field = (n) => (/^[=+\-@\t\r']/.test(n) ? "'" + n : n);
  checkEqual(copied, ["filename,species", ...names.map((n) => q(field(n)) + "," + q("Bird of " + n))].join("\n"),
             "names copied as review.csv writes them");
  checkEqual(fs.readFileSync(path.join(uncertain, "review.csv"), "utf8").split("\n").slice(1).map((l) => l.split(",")[0]).sort(),
             ["", "''=x.jpg", "'=x.jpg", "IMG_0001.JPG", "IMG_0001_1.JPG"], "review.csv names the copies so");
  const bytes = (file) => fs.readFileSync(file).toString("base64");
  const before = Object.fromEntries(names.map((n) => [n, bytes(path.join(uncertain, n))]));
  const second = fileCopied(copied);
  checkEqual(second.map((e) => [e.name, e.folder, e.filedName]).sort(),
             names.map((n) => [n, "Bird of " + n, n]).sort(), "each decision filed its own photograph");
  for (const n of names) check(bytes(path.join(dest, "Bird of " + n, n)) === before[n], `${n} filed is the photograph decided`);
  check(page.problems.length === 0, "second run page problems: " + page.problems.join("; "));
}

try {
  await testSyntheticPage();
  await testNamesThatAreNotUTF8();
  await testRealSortOutput();
  await testPicturesOfCameraFiles();
  await testLongCopyName();
  await testASecondRunsPhotographStartsUndecided();
} catch (e) {
  failures.push("exception: " + (e && e.stack || e));
  console.log("FAIL: exception: " + (e && e.stack || e));
} finally {
  for (const ctx of contexts) await ctx.close().catch(() => {});
  fs.rmSync(work, { recursive: true, force: true });
}
if (failures.length) {
  console.log(`${failures.length} check(s) failed`);
  process.exit(1);
}
console.log("review page browser test passed");
