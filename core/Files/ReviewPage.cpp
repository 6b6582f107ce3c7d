/*
 * Builds the single HTML page that lists the photographs a sort left as uncertain, and writes it
 * into the destination's uncertain folder. html joins the fixed text pieces in order, inserting
 * the photo count, the confidence gate, the model's species count and a locale-formatted time. It
 * then embeds the rows as a JSON array assigned to ROWS, followed by the script that turns each
 * row into a card. Every text placed into the script passes through jsonString, and the two locale
 * texts placed into markup pass through escapeHTML. In the browser, decisions are kept in
 * localStorage under a key made from the page's own path, keyed by file name, and the Copy button
 * exports them as filename,species lines.
 */
#include "Files/ReviewPage.h"


#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "Files/AtomicFile.h"
#include "Files/DestinationLayout.h"
#include "Files/ReviewSpreadsheet.h"
#include "Identification/BirdClassifierLabels.h"

namespace talonby::ReviewPage {

namespace {

// ---- The fixed text of the page, in the order it is joined. ----

constexpr std::string_view kHead = R"HTML(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; img-src file:; media-src file:; style-src 'unsafe-inline'; script-src 'unsafe-inline'; base-uri 'none'; form-action 'none'">
<title>Uncertain photographs — Talonby</title>
<style>
:root{--paper:#f4f1e8;--ink:#141a1d;--card:#fbf9f3;--rule:#d6cfc0;--dim:#666d72;--faint:#8b9095;--wattle:#b8821f;--tint:rgba(184,130,31,.10);--bg:var(--paper);--fg:var(--ink);color-scheme:light dark}
@media (prefers-color-scheme:dark){:root{--paper:#0e1316;--ink:#e9e5db;--card:#161c20;--rule:#283136;--dim:#9aa2a7;--faint:#6f777d;--wattle:#e3ae45;--tint:rgba(227,174,69,.10)}}
*{box-sizing:border-box}
html{background:var(--bg)}
body{margin:0;font:15px/1.5 system-ui,-apple-system,"Segoe UI",Roboto,"Helvetica Neue",Arial,sans-serif;background:var(--bg);color:var(--fg)}
main{max-width:1000px;margin:0 auto;padding:36px 20px 56px}
h1,.num,.gname{font-family:Georgia,"Times New Roman",serif;font-weight:normal}
h1{font-size:34px;line-height:1.2;margin:0 0 10px}
.lede{color:var(--dim);margin:0 0 22px;max-width:760px}
.bar{position:sticky;top:0;z-index:5;display:flex;align-items:center;gap:32px;padding:12px 0;margin-bottom:18px;background:var(--bg);border-bottom:1px solid var(--rule)}
.num{font-size:30px;line-height:1.1}
.lbl{font-size:11px;letter-spacing:.08em;text-transform:uppercase;color:var(--faint)}
.actions{margin-left:auto;display:flex;gap:8px}
.act{font:inherit;font-size:14px;padding:7px 14px;border:1px solid var(--rule);border-radius:6px;background:var(--card);color:var(--fg);cursor:pointer}
.act.primary{border-color:var(--wattle);color:var(--wattle)}
.help{background:var(--card);border:1px solid var(--rule);border-radius:8px;padding:12px 16px;margin-bottom:26px;font-size:14px;color:var(--dim)}
.help b{color:var(--fg)}
kbd,code,.fname,.pct{font-family:ui-monospace,"SF Mono",Menlo,Consolas,"DejaVu Sans Mono",monospace}
kbd{display:inline-block;min-width:1.7em;padding:0 5px;text-align:center;font-size:12px;color:var(--fg);background:var(--bg);border:1px solid var(--rule);border-bottom-width:2px;border-radius:4px}
.card{display:grid;grid-template-columns:minmax(0,1fr) 300px;gap:22px;padding:16px;margin-bottom:16px;background:var(--card);border:1px solid var(--rule);border-radius:10px;outline:2px solid transparent;outline-offset:2px}
.card.current{outline-color:var(--wattle)}
.card.decided{opacity:.5}
@media (max-width:739px){.card{grid-template-columns:minmax(0,1fr)}}
.media img,.media video{display:block;max-width:100%;max-height:300px;object-fit:contain;border-radius:6px}
.media img{cursor:zoom-in}
.fname{margin-top:6px;font-size:12px;color:var(--faint);word-break:break-all}
.guesses{display:flex;flex-direction:column;gap:8px}
.guess{display:block;width:100%;padding:8px 11px;text-align:left;font:inherit;color:var(--fg);background:transparent;border:1px solid var(--rule);border-radius:8px;cursor:pointer}
.guess.chosen{border-color:var(--wattle);background:var(--tint)}
.gname{display:block;font-size:17px;line-height:1.25}
.gsci{display:block;font-size:13px;font-style:italic;color:var(--dim)}
.meter{display:block;height:3px;margin:7px 0 3px;background:var(--rule);border-radius:2px;overflow:hidden}
.meter>span{display:block;height:100%;background:var(--wattle)}
.pct{font-size:12px;color:var(--dim)}
.own{display:block;margin-top:4px;font-size:12px;color:var(--faint)}
.own input{display:block;width:100%;margin-top:4px;padding:7px 10px;font:inherit;font-size:15px;color:var(--fg);background:var(--bg);border:1px solid var(--rule);border-radius:8px}
.own input.typed{border-color:var(--wattle);background:var(--tint)}
footer{margin-top:34px;padding-top:16px;border-top:1px solid var(--rule);font-size:13px;color:var(--faint)}
.manual{display:block;width:100%;min-height:150px;margin-top:24px;padding:10px;font:13px/1.4 ui-monospace,Menlo,Consolas,"DejaVu Sans Mono",monospace;color:var(--fg);background:var(--card);border:1px solid var(--wattle);border-radius:8px}
#zoom{position:fixed;inset:0;z-index:10;display:flex;align-items:center;justify-content:center;background:rgba(4,6,7,.95);cursor:zoom-out}
#zoom[hidden]{display:none}
#zoom img{max-width:96vw;max-height:92vh;object-fit:contain}
</style>
</head>
<body>
<main id="main">
<header>
<h1>These ones need your eye</h1>
<p class="lede">)HTML";

// The lede reads "<count> photograph(s) did not reach the <gate>% confidence…"; html inserts the
// count before this piece and the gate after it.
constexpr std::string_view kLedeMiddle = " did not reach the ";

// Ends inside the decided-count label, where html appends the row count as the denominator.
constexpr std::string_view kAfterGate = R"HTML(% confidence the sort needs, so they were left here rather than filed under a guess. The model’s best three are below each one. Nothing has been moved for you — this is a place to decide.</p>
</header>
<div class="bar">
<div class="count"><div class="num" id="decided">0</div><div class="lbl">decided of )HTML";

// Opens the still-open number, which html fills with the full row count; the script's first paint
// then sets both numbers from stored decisions.
constexpr std::string_view kAfterDecidedCount = R"HTML(</div></div>
<div class="count"><div class="num" id="open">)HTML";

// Ends where the grouped species count from groupedNumber is inserted.
constexpr std::string_view kAfterOpenCount = R"HTML(</div><div class="lbl">still open</div></div>
<div class="actions"><button type="button" class="act primary" id="copy">Copy decisions</button><button type="button" class="act" id="reset">Reset</button></div>
</div>
<div class="help">Click a name to choose it, or press <kbd>1</kbd> <kbd>2</kbd> <kbd>3</kbd>. <b>If it is none of them, type the bird yourself</b> — the model knows )HTML";

// Ends in the footer, where the locale-formatted writing time follows.
constexpr std::string_view kAfterSpeciesCount = R"HTML( species and the world has closer to eleven thousand, so a bird it has never met is an ordinary outcome. <kbd>J</kbd>/<kbd>K</kbd> move. Click a photograph to see it full size. Your choices are kept in this browser and copied out as a list — the app does not move anything on their own.</div>
<div id="cards"></div>
<footer>Written by Talonby on )HTML";

// Ends with "const ROWS=" so the JSON text from items becomes a JavaScript array literal, and
// kScript opens with the semicolon that ends that statement.
constexpr std::string_view kAfterStamp = R"HTML(. The photographs are referenced by name from this folder, so keep this file beside them. <code>review.csv</code> next door holds the same predictions for anything that reads spreadsheets.</footer>
</main>
<div id="zoom" hidden><img alt=""></div>
<script>
"use strict";
const ROWS=)HTML";

// Every text from the data reaches the page through textContent or a property, never as
// markup; media addresses are "./" + the percent-encoded name, so they stay beside the page.
constexpr std::string_view kScript = R"HTML(;
(() => {
  const KEY = "talonby.review." + location.pathname;
  const VIDEO = /\.(mov|mp4|m4v)$/i;
  const mainEl = document.getElementById("main");
  const cardsEl = document.getElementById("cards");
  const decidedEl = document.getElementById("decided");
  const openEl = document.getElementById("open");
  const copyBtn = document.getElementById("copy");
  const resetBtn = document.getElementById("reset");
  const zoom = document.getElementById("zoom");
  const zoomImg = zoom.querySelector("img");
  const cards = [];
  let current = 0;
  let copiedTimer = 0;

  function validDecision(v) {
    return (Number.isInteger(v) && v >= 0 && v <= 2) || (typeof v === "string" && v.trim() !== "");
  }
  function load() {
    const map = new Map();
    try {
      const raw = localStorage.getItem(KEY);
      if (raw === null) return map;
      const obj = JSON.parse(raw);
      if (obj && typeof obj === "object" && !Array.isArray(obj)) {
        for (const [name, v] of Object.entries(obj)) if (validDecision(v)) map.set(name, v);
      }
    } catch (e) {}
    return map;
  }
  let decisions = load();
  function store() {
    try { localStorage.setItem(KEY, JSON.stringify(Object.fromEntries(decisions))); } catch (e) {}
  }
  // The decision of card i as the page can name it: a guess the photograph has, or a typed name.
  function decisionOf(i) {
    const d = decisions.get(ROWS[i].f);
    if (typeof d === "string") return d;
    if (typeof d === "number" && d < ROWS[i].k.length) return d;
    return undefined;
  }
  function el(tag, cls, text) {
    const e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function paint() {
    let decided = 0;
    ROWS.forEach((row, i) => {
      const d = decisionOf(i);
      const c = cards[i];
      if (d !== undefined) decided++;
      c.card.classList.toggle("decided", d !== undefined);
      c.card.classList.toggle("current", i === current);
      c.buttons.forEach((b, r) => {
        b.classList.toggle("chosen", d === r);
        b.setAttribute("aria-pressed", d === r ? "true" : "false");
      });
      const isTyped = typeof d === "string";
      if (document.activeElement !== c.input) c.input.value = isTyped ? d : "";
      c.input.classList.toggle("typed", isTyped);
    });
    decidedEl.textContent = String(decided);
    openEl.textContent = String(ROWS.length - decided);
  }
  function scrollToCurrent() {
    if (cards[current]) cards[current].card.scrollIntoView({ behavior: "smooth", block: "center" });
  }
  function move(delta) {
    if (!ROWS.length) return;
    current = Math.min(ROWS.length - 1, Math.max(0, current + delta));
    paint();
    scrollToCurrent();
  }
  function choose(i, rank) {
    if (!ROWS[i] || rank >= ROWS[i].k.length) return;
    const name = ROWS[i].f;
    if (decisions.get(name) === rank) decisions.delete(name); else decisions.set(name, rank);
    store();
    if (decisionOf(i) !== undefined && i < ROWS.length - 1) {
      current = i + 1;
      paint();
      scrollToCurrent();
    } else {
      paint();
    }
  }
  function typed(i, text) {
    const t = text.trim();
    if (t) decisions.set(ROWS[i].f, t); else decisions.delete(ROWS[i].f);
    store();
    paint();
  }
  function openZoom(src) {
    zoomImg.src = src;
    zoom.hidden = false;
  }
  function closeZoom() {
    zoom.hidden = true;
    zoomImg.removeAttribute("src");
  }

  ROWS.forEach((row, i) => {
    const card = el("article", "card");
    card.id = "c" + i;
    const media = el("div", "media");
    let m;
    if (VIDEO.test(row.f)) {
      m = document.createElement("video");
      m.controls = true;
      m.preload = "metadata";
      m.playsInline = true;
    } else {
      m = document.createElement("img");
      m.loading = "lazy";
      m.alt = "";
      m.className = "zoomable";
    }
    m.src = "./" + encodeURIComponent(row.f);
    media.append(m, el("div", "fname", row.f));
    const guesses = el("div", "guesses");
    const buttons = row.k.slice(0, 3).map((cand, r) => {
      const b = el("button", "guess");
      b.type = "button";
      const pct = (cand.c * 100).toFixed(1) + "%";
      const meter = el("span", "meter");
      const fill = el("span");
      fill.style.width = pct;
      meter.append(fill);
      b.append(el("span", "gname", cand.n), el("span", "gsci", cand.s), meter, el("span", "pct", pct));
      b.addEventListener("click", (ev) => { ev.stopPropagation(); choose(i, r); });
      guesses.append(b);
      return b;
    });
    const own = el("label", "own");
    own.append(el("span", "", "Or name it yourself"));
    const input = document.createElement("input");
    input.type = "text";
    input.placeholder = "e.g. Koklass Pheasant";
    input.autocomplete = "off";
    input.autocapitalize = "words";
    input.setAttribute("autocorrect", "off");
    input.spellcheck = false;
    input.addEventListener("input", () => typed(i, input.value));
    own.append(input);
    guesses.append(own);
    card.append(media, guesses);
    card.addEventListener("click", (ev) => {
      if (ev.target === m && m.tagName === "IMG") openZoom(m.src); else if (current !== i) { current = i; paint(); }
    });
    cardsEl.append(card);
    cards.push({ card, buttons, input });
  });

  zoom.addEventListener("click", closeZoom);
  document.addEventListener("keydown", (ev) => {
    const t = ev.target;
    if (t instanceof HTMLInputElement || t instanceof HTMLTextAreaElement || (t && t.isContentEditable)) return;
    if (ev.ctrlKey || ev.metaKey || ev.altKey) return;
    if (ev.key === "Escape") {
      if (!zoom.hidden) closeZoom();
      return;
    }
    switch (ev.key) {
      case "1": case "2": case "3":
        ev.preventDefault();
        choose(current, Number(ev.key) - 1);
        break;
      case "j": case "J": case "ArrowDown":
        ev.preventDefault();
        move(1);
        break;
      case "k": case "K": case "ArrowUp":
        ev.preventDefault();
        move(-1);
        break;
    }
  });

  function decisionsText() {
    const q = (s) => "\"" + s.replace(/"/g, "\"\"") + "\"";
    const lines = ["filename,species"];
    ROWS.forEach((row, i) => {
      const d = decisionOf(i);
      if (d !== undefined) lines.push(q(row.f) + "," + q(typeof d === "string" ? d : row.k[d].n));
    });
    return lines.join("\n");
  }
  function showManual(text) {
    let ta = document.getElementById("manual");
    if (!ta) {
      ta = el("textarea", "manual");
      ta.id = "manual";
      ta.spellcheck = false;
      mainEl.append(ta);
    }
    ta.value = text;
    ta.focus();
    ta.select();
  }
  copyBtn.addEventListener("click", () => {
    const text = decisionsText();
    let done;
    try { done = navigator.clipboard.writeText(text); } catch (e) { done = Promise.reject(e); }
    Promise.resolve(done).then(() => {
      copyBtn.textContent = "Copied";
      clearTimeout(copiedTimer);
      copiedTimer = setTimeout(() => { copyBtn.textContent = "Copy decisions"; }, 1400);
    }, () => showManual(text));
  });
  resetBtn.addEventListener("click", () => {
    decisions = new Map();
    try { localStorage.removeItem(KEY); } catch (e) {}
    current = 0;
    paint();
  });

  paint();
})();
</script>
</body>
</html>
)HTML";

// Replaces the four characters with entities, one for one, e.g. "R&D <b>" becomes "R&amp;D
// &lt;b&gt;"; all other bytes, multibyte UTF-8 included, pass through unchanged.
std::string escapeHTML(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string toUTF8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// The writing time as "d MMMM yyyy, HH:mm" in the user's locale and time zone.
std::string stampText(std::chrono::system_clock::time_point generated) {
    // The pattern uses the default locale's month names and the formatter uses the default time
    // zone, so the same instant reads differently per machine; failing to build the formatter
    // yields an empty stamp.
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString::fromUTF8("d MMMM yyyy, HH:mm"),
                                 icu::Locale::getDefault(), status);
    if (U_FAILURE(status)) return {};
    // UDate counts milliseconds since the Unix epoch as a double, so the time point is converted
    // to whole milliseconds first.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        generated.time_since_epoch())
                        .count();
    icu::UnicodeString text;
    format.format(static_cast<UDate>(ms), text);
    return toUTF8(text);
}

// A whole number with the user's locale's digit grouping.
std::string groupedNumber(std::int64_t n) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(
        icu::NumberFormat::createInstance(icu::Locale::getDefault(), status));
    // Falls back to plain digits with no grouping. Example: 12345 becomes "12,345" under an
    // English locale, or "12345" through the fallback.
    if (U_FAILURE(status) || !format) return std::to_string(n);
    icu::UnicodeString text;
    format->format(static_cast<int64_t>(n), text);
    return toUTF8(text);
}

std::string gateText(double gate) {
    std::array<char, 64> buf{};
    // The gate is a fraction shown as a whole percentage: 0.7 gives "70".
    std::snprintf(buf.data(), buf.size(), "%.0f", gate * 100);
    return buf.data();
}

// Length of the UTF-8 sequence starting at s[i], or 0 when it is not a well-formed scalar.
std::size_t utf8Length(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    // Precondition: i < s.size().
    const unsigned char c = b(i);
    std::size_t n;
    std::uint32_t cp;
    if (c < 0x80) return 1;
    // Lead bytes C0, C1 and F5 to FF are refused at once; C0 and C1 could only start an overlong
    // two-byte form.
    if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { n = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { n = 4; cp = c & 0x07; }
    else return 0;
    if (i + n > s.size()) return 0;
    // Each continuation byte must match 10xxxxxx and adds six bits; a sequence cut off by the end
    // of the text has already failed the length check above.
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // Refuses overlong three- and four-byte forms, UTF-16 surrogates and values above U+10FFFF.
    // Example: ED A0 80 decodes to D800 and gives 0, while C3 A9 gives 2.
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return n;
}

}  // namespace

// Turns text into a quoted JSON string that is also a JavaScript string literal inside the page's
// script element.
std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            // Escaping &, < and > means a file name containing "</script>" cannot end the script
            // element early.
            case '&': out += "\\u0026"; break;
            case '<': out += "\\u003c"; break;
            case '>': out += "\\u003e"; break;
            default:
                if (c < 0x20) {
                    std::array<char, 8> buf{};
                    std::snprintf(buf.data(), buf.size(), "\\u%04x", c);
                    out += buf.data();
                } else if (c >= 0x80) {
                    const std::size_t n = utf8Length(text, i);
                    // A byte that does not start a well-formed sequence becomes U+FFFD and only
                    // that one byte is consumed, so the letter A, a lone FF byte and the letter B
                    // give A, U+FFFD, B.
                    if (n == 0) {
                        out += "\xEF\xBF\xBD";  // U+FFFD
                        ++i;
                        continue;
                    }
                    // A well-formed multibyte sequence is copied whole and the loop skips past it.
                    out.append(text.substr(i, n));
                    i += n;
                    continue;
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    out += '"';
    return out;
}

// Emits one object per row: f is the file name and k the candidate list, whose entries hold n the
// display name, s the scientific name and c the confidence. These are the keys the script reads.
std::string items(const std::vector<Row>& rows) {
    std::string out = "[";
    bool firstRow = true;
    for (const Row& row : rows) {
        if (!firstRow) out += ',';
        firstRow = false;
        out += "{\"f\":" + jsonString(row.fileName) + ",\"k\":[";
        // At most three candidates, matching the three guess buttons and the 1-3 keys.
        const std::size_t n = std::min<std::size_t>(3, row.candidates.size());
        for (std::size_t r = 0; r < n; ++r) {
            const auto& c = row.candidates[r];
            if (r) out += ',';
            std::string scientific = c.label;
            // Underscores in the label become spaces for the scientific line, e.g. "a_b" shows as
            // "a b".
            for (char& ch : scientific)
                if (ch == '_') ch = ' ';
            out += "{\"n\":" + jsonString(BirdClassifierLabels::displayName(c.label)) +
                   ",\"s\":" + jsonString(scientific) +
                   ",\"c\":" + ReviewSpreadsheet::formatConfidence(c.confidence) + "}";
        }
        out += "]}";
    }
    out += "]";
    return out;
}

std::string html(const std::vector<Row>& rows, double gate,
                 std::chrono::system_clock::time_point generated) {
    // The same count fills three places: the lede, the "decided of" denominator and the initial
    // still-open number.
    const std::string count = std::to_string(rows.size());
    std::string page;
    // A size estimate to avoid regrowing: the fixed text plus about 200 bytes per row.
    page.reserve(16384 + rows.size() * 200);
    page += kHead;
    page += count;
    // Singular only for exactly one row; zero rows would read "0 photographs".
    page += rows.size() == 1 ? " photograph" : " photographs";
    page += kLedeMiddle;
    page += gateText(gate);
    page += kAfterGate;
    page += count;
    page += kAfterDecidedCount;
    page += count;
    page += kAfterOpenCount;
    page += escapeHTML(groupedNumber(static_cast<std::int64_t>(BirdClassifierLabels::speciesCount())));
    page += kAfterSpeciesCount;
    page += escapeHTML(stampText(generated));
    page += kAfterStamp;
    page += items(rows);
    // The script builds one card per row, with a guess button for each candidate. A decision is a
    // rank 0-2 or a trimmed typed name, stored per file name. Choosing the same guess again clears
    // it, a new choice moves to the next card, and stored ranks past a row's candidate count are
    // ignored. Keys act only outside text fields and without modifier keys. When the clipboard
    // write fails, the exported lines appear in a selected text area instead.
    page += kScript;
    return page;
}

Status write(const std::filesystem::path& baseDest, const std::vector<Row>& rows, double gate,
             std::chrono::system_clock::time_point generated) {
    // No uncertain photographs means no page and no folder, and the call still succeeds.
    if (rows.empty()) return ok();
    const std::string page = html(rows, gate, generated);
    const std::filesystem::path folder = DestinationLayout::uncertainFolder(baseDest);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);  // a failure shows up when writing
    // Written as fileName inside the uncertain folder, beside the photographs the page refers to
    // by name.
    return AtomicFile::replace(folder / fileName, page);
}

}  // namespace talonby::ReviewPage
