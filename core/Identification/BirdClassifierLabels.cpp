#include "Models/UnicodeText.h"
#include "Identification/BirdClassifierLabels.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "Util/ResourceBundle.h"

namespace talonby::BirdClassifierLabels {

namespace {

std::string utf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

// Removes case and diacritical differences: full case folding, then compatibility decomposition,
// removal of non-spacing marks and recomposition (so "ß" becomes "ss", "ﬁ" becomes "fi").
void fold(icu::UnicodeString& u) {
    u.foldCase(U_FOLD_CASE_DEFAULT);
    // A transliterator instance must not be used by two threads at once: each thread clones the
    // shared one.
    static const std::unique_ptr<const icu::Transliterator> shared = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createInstance(
            "NFKD; [:Nonspacing Mark:] Remove; NFC", UTRANS_FORWARD, status));
        if (U_FAILURE(status)) t.reset();
        return std::unique_ptr<const icu::Transliterator>(std::move(t));
    }();
    thread_local const std::unique_ptr<icu::Transliterator> mine(shared ? shared->clone() : nullptr);
    if (mine) mine->transliterate(u);
}

// Trims Unicode white space (line breaks included) at both ends and makes every run of white
// space inside one space.
icu::UnicodeString trimmedAndCollapsed(const icu::UnicodeString& u) {
    icu::UnicodeString out;
    bool pendingSpace = false;
    for (int32_t i = 0; i < u.length();) {
        UChar32 c = u.char32At(i);
        i = u.moveIndex32(i, 1);
        if (u_isUWhiteSpace(c)) {
            pendingSpace = !out.isEmpty();
            continue;
        }
        if (pendingSpace) out.append(static_cast<UChar>(u' '));
        pendingSpace = false;
        out.append(c);
    }
    return out;
}


std::int64_t graphemeCount(const std::string& text, std::int64_t atMost) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    if (u.isEmpty()) return 0;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return u.countChar32();
    it->setText(u);
    std::int64_t count = 0;
    it->first();
    while (it->next() != icu::BreakIterator::DONE && count < atMost) ++count;
    return count;
}

std::string replaced(std::string_view text, char from, char to) {
    std::string out(text);
    std::replace(out.begin(), out.end(), from, to);
    return out;
}

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool contains(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

}  // namespace

// ---- Free operations -------------------------------------------------------------------------

std::string normalize(std::string_view text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    fold(u);
    return utf8(trimmedAndCollapsed(u));
}

std::string normalizeLoose(std::string_view text) {
    std::string s = replaced(text, '-', ' ');
    std::replace(s.begin(), s.end(), '_', ' ');
    return normalize(s);
}

std::string titleCased(std::string_view text) {
    icu::UnicodeString lower = icu::UnicodeString::fromUTF8(text);
    lower.toLower(icu::Locale::getRoot());
    icu::UnicodeString out;
    icu::UnicodeString part;
    auto flush = [&] {
        part.toTitle(nullptr, icu::Locale::getRoot());
        out.append(part);
        part.remove();
    };
    for (int32_t i = 0; i < lower.length(); ++i) {
        char16_t c = lower.charAt(i);
        if (c == u' ' || c == u'-') {
            flush();
            out.append(c);
        } else {
            part.append(c);
        }
    }
    flush();
    return utf8(out);
}

std::string confidenceLabel(double confidence, double gate) {
    double high = gate + 0.2;
    if (!(high < 0.95)) high = 0.95;
    if (confidence >= high) return "High";
    if (confidence >= gate) return "Good";
    return "Low";
}

// ---- Table -----------------------------------------------------------------------------------

struct Table::Impl {
    std::map<std::string, std::string> commonNames;
    std::once_flag looseOnce;
    std::unordered_map<std::string, std::string> looseIndex;  // loose key -> common name
    std::once_flag reverseOnce;
    std::unordered_map<std::string, std::string> rawLabelByCommonName;

    const std::unordered_map<std::string, std::string>& loose() {
        std::call_once(looseOnce, [this] {
            for (const auto& [raw, common] : commonNames) {
                looseIndex[normalizeLoose(common)] = common;
                looseIndex[normalizeLoose(raw)] = common;
            }
        });
        return looseIndex;
    }
    const std::unordered_map<std::string, std::string>& reverse() {
        std::call_once(reverseOnce, [this] {
            for (const auto& [raw, common] : commonNames) rawLabelByCommonName[common] = raw;
        });
        return rawLabelByCommonName;
    }
};

Table::Table() : impl_(std::make_unique<Impl>()) {}

Table::Table(std::map<std::string, std::string> commonNames) : Table() {
    impl_->commonNames = std::move(commonNames);
}

Table::Table(Table&&) noexcept = default;
Table& Table::operator=(Table&&) noexcept = default;
Table::~Table() = default;

Table Table::load(const std::filesystem::path& file) {
    std::string bytes;
    try {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(file, ec)) return Table();
        std::ifstream in(file, std::ios::binary);
        if (!in) return Table();
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) return Table();
    } catch (const std::exception&) {
        return Table();
    }
    nlohmann::json json = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object()) return Table();
    std::map<std::string, std::string> names;
    for (const auto& [raw, common] : json.items()) {
        if (!common.is_string()) return Table();
        names[raw] = common.get<std::string>();
    }
    return Table(std::move(names));
}

const std::map<std::string, std::string>& Table::commonNames() const { return impl_->commonNames; }

std::int64_t Table::speciesCount() const {
    return static_cast<std::int64_t>(impl_->commonNames.size());
}

std::string Table::displayName(std::string_view label) const {
    std::string_view t = trimUnicodeWhiteSpace(label);
    if (t.empty()) return std::string(label);
    auto it = impl_->commonNames.find(std::string(t));
    if (it != impl_->commonNames.end()) return it->second;
    return titleCased(t);
}

std::optional<std::string> Table::canonicalCommonName(std::string_view typed) const {
    std::string q = normalizeLoose(typed);
    if (q.empty()) return std::nullopt;
    const auto& index = impl_->loose();
    auto it = index.find(q);
    if (it == index.end()) return std::nullopt;
    return it->second;
}

std::optional<SpeciesMatch> Table::species(std::string_view typed) const {
    std::optional<std::string> common = canonicalCommonName(typed);
    if (!common) return std::nullopt;
    const auto& reverse = impl_->reverse();
    auto it = reverse.find(*common);
    if (it == reverse.end()) return std::nullopt;
    return SpeciesMatch{*common, replaced(it->second, '_', ' ')};
}

std::vector<SpeciesMatch> Table::search(std::string_view query, std::int64_t limit) const {
    std::string q = normalizeLoose(query);
    if (graphemeCount(q, 2) < 2) return {};
    if (limit <= 0) return {};

    struct Match {
        int rank;
        std::string n;
        SpeciesMatch match;
    };
    std::vector<Match> matches;
    for (const auto& [raw, common] : impl_->commonNames) {
        std::string n = normalizeLoose(common);
        int rank = -1;
        if (n == q) {
            rank = 0;
        } else if (startsWith(n, q)) {
            rank = 1;
        } else {
            bool wordStarts = false;
            for (std::size_t pos = 0; pos < n.size() && !wordStarts;) {
                std::size_t end = std::min(n.find(' ', pos), n.size());
                wordStarts = end > pos && startsWith(n.substr(pos, end - pos), q);
                pos = end + 1;
            }
            if (wordStarts) {
                rank = 2;
            } else if (contains(n, q)) {
                rank = 3;
            } else {
                std::string s = normalizeLoose(raw);
                if (startsWith(s, q)) rank = 4;
                else if (contains(s, q)) rank = 5;
            }
        }
        if (rank >= 0)
            matches.push_back({rank, std::move(n), SpeciesMatch{common, replaced(raw, '_', ' ')}});
    }
    // Normal forms are NFC, so UTF-8 byte order is the order of their Unicode scalar values.
    std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        return a.n < b.n;
    });
    std::vector<SpeciesMatch> out;
    for (auto& m : matches) {
        if (static_cast<std::int64_t>(out.size()) >= limit) break;
        out.push_back(std::move(m.match));
    }
    return out;
}

// ---- The bundled table -----------------------------------------------------------------------

ProcessWide<Table>& bundledTable() {
    static ProcessWide<Table> table([] {
        std::optional<std::filesystem::path> file = ResourceBundle::url("bird_common_names", "json");
        return file ? Table::load(*file) : Table();
    });
    return table;
}

const Table& bundled() { return bundledTable().get(); }

const std::map<std::string, std::string>& commonNames() { return bundled().commonNames(); }
std::int64_t speciesCount() { return bundled().speciesCount(); }
std::string displayName(std::string_view label) { return bundled().displayName(label); }
std::optional<std::string> canonicalCommonName(std::string_view typed) {
    return bundled().canonicalCommonName(typed);
}
std::optional<SpeciesMatch> species(std::string_view typed) { return bundled().species(typed); }
std::vector<SpeciesMatch> search(std::string_view query, std::int64_t limit) {
    return bundled().search(query, limit);
}

}  // namespace talonby::BirdClassifierLabels
