#include "Identification/PlaceGazetteer.h"

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "Files/FileBytes.h"
#include "Util/ResourceBundle.h"

namespace talonby {
using nlohmann::json;

namespace {

// The user-perceived characters of a UTF-8 text, each in NFC.
std::vector<std::string> characters(std::string_view text) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status)) s = nfc->normalize(s, status);
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        for (int32_t i = 0; i < s.length();) {
            int32_t next = s.moveIndex32(i, 1);
            std::string piece;
            s.tempSubStringBetween(i, next).toUTF8String(piece);
            out.push_back(std::move(piece));
            i = next;
        }
        return out;
    }
    it->setText(s);
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        std::string piece;
        s.tempSubStringBetween(start, end).toUTF8String(piece);
        out.push_back(std::move(piece));
    }
    return out;
}

bool startsWith(const std::vector<std::string>& text, const std::vector<std::string>& prefix) {
    return prefix.size() <= text.size() && std::equal(prefix.begin(), prefix.end(), text.begin());
}

bool contains(const std::vector<std::string>& text, const std::vector<std::string>& part) {
    return std::search(text.begin(), text.end(), part.begin(), part.end()) != text.end() || part.empty();
}

std::int64_t boundedDistance(const std::vector<std::string>& a, const std::vector<std::string>& b,
                             std::int64_t max) {
    const auto la = static_cast<std::int64_t>(a.size()), lb = static_cast<std::int64_t>(b.size());
    if (std::llabs(la - lb) > max) return max + 1;
    std::vector<std::int64_t> prev(static_cast<std::size_t>(lb) + 1), cur(static_cast<std::size_t>(lb) + 1, 0);
    for (std::int64_t j = 0; j <= lb; ++j) prev[static_cast<std::size_t>(j)] = j;
    for (std::int64_t i = 1; i <= la; ++i) {
        cur[0] = i;
        std::int64_t rowMin = i;
        for (std::int64_t j = 1; j <= lb; ++j) {
            auto uj = static_cast<std::size_t>(j);
            std::int64_t cost = a[static_cast<std::size_t>(i - 1)] == b[uj - 1] ? 0 : 1;
            cur[uj] = std::min({prev[uj - 1] + cost, cur[uj - 1] + 1, prev[uj] + 1});
            rowMin = std::min(rowMin, cur[uj]);
        }
        if (rowMin > max) return max + 1;
        std::swap(prev, cur);
    }
    return prev[static_cast<std::size_t>(lb)];
}

struct Normalised {
    std::vector<std::string> name;
    std::vector<std::vector<std::string>> aliases;
};

std::vector<Normalised> normaliseAll(const std::vector<PlaceGazetteer::Place>& places) {
    std::vector<Normalised> out;
    out.reserve(places.size());
    for (const auto& p : places) {
        Normalised n{characters(PlaceGazetteer::normalise(p.name)), {}};
        for (const auto& a : p.aliases) n.aliases.push_back(characters(PlaceGazetteer::normalise(a)));
        out.push_back(std::move(n));
    }
    return out;
}

}  // namespace

std::string PlaceGazetteer::normalise(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Fold case and remove diacritical marks: decompose, drop the non-spacing marks, recompose.
    s.foldCase(U_FOLD_CASE_DEFAULT);
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status)) s = nfd->normalize(s, status);
    icu::UnicodeString stripped;
    for (int32_t i = 0; i < s.length();) {
        UChar32 c = s.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
        i = s.moveIndex32(i, 1);
    }
    status = U_ZERO_ERROR;
    if (nfc) s = nfc->normalize(stripped, status);
    if (U_FAILURE(status)) s = stripped;
    s.findAndReplace("&", "and");

    // Split at every character that is not a letter, mark or number.
    icu::UnicodeString joined;
    bool inWord = false;
    for (int32_t i = 0; i < s.length();) {
        UChar32 c = s.char32At(i);
        i = s.moveIndex32(i, 1);
        const auto mask = U_GET_GC_MASK(c);
        if (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) {
            if (!inWord && !joined.isEmpty()) joined.append(u' ');
            joined.append(c);
            inWord = true;
        } else {
            inWord = false;
        }
    }
    std::string out;
    joined.toUTF8String(out);
    return out;
}

std::int64_t PlaceGazetteer::editDistance(std::string_view a, std::string_view b, std::int64_t max) {
    return boundedDistance(characters(a), characters(b), max);
}

std::optional<PlaceGazetteer::Place> PlaceGazetteer::match(std::string_view query) const {
    const auto q = characters(normalise(query));
    if (q.size() < 2) return std::nullopt;
    const auto norm = normaliseAll(places);

    for (std::size_t i = 0; i < places.size(); ++i)
        if (norm[i].name == q) return places[i];
    for (std::size_t i = 0; i < places.size(); ++i)
        for (const auto& a : norm[i].aliases)
            if (a == q) return places[i];

    std::vector<std::size_t> prefixed;
    for (std::size_t i = 0; i < places.size(); ++i) {
        bool hit = startsWith(norm[i].name, q);
        for (const auto& a : norm[i].aliases) hit = hit || startsWith(a, q);
        if (hit) prefixed.push_back(i);
    }
    if (prefixed.size() == 1) return places[prefixed.front()];
    if (prefixed.size() > 1) return std::nullopt;

    const std::int64_t tolerance = q.size() >= 6 ? 2 : 1;
    std::optional<std::size_t> best;
    std::int64_t bestDistance = 0;
    for (std::size_t i = 0; i < places.size(); ++i) {
        auto consider = [&](const std::vector<std::string>& text) {
            std::int64_t d = boundedDistance(q, text, tolerance);
            if (d > tolerance) return;
            if (!best || d < bestDistance) {
                best = i;
                bestDistance = d;
            }
        };
        consider(norm[i].name);
        for (const auto& a : norm[i].aliases) consider(a);
    }
    if (!best) return std::nullopt;
    return places[*best];
}

std::vector<PlaceGazetteer::Place> PlaceGazetteer::suggestions(std::string_view query, std::int64_t limit) const {
    const auto q = characters(normalise(query));
    if (q.empty() || limit <= 0) return {};
    const auto norm = normaliseAll(places);
    std::vector<std::size_t> starting, inside;
    for (std::size_t i = 0; i < places.size(); ++i) {
        bool hit = contains(norm[i].name, q);
        for (const auto& a : norm[i].aliases) hit = hit || contains(a, q);
        if (!hit) continue;
        (startsWith(norm[i].name, q) ? starting : inside).push_back(i);
    }
    std::vector<Place> out;
    for (auto* group : {&starting, &inside})
        for (std::size_t i : *group)
            if (static_cast<std::int64_t>(out.size()) < limit) out.push_back(places[i]);
    return out;
}

std::optional<PlaceGazetteer> PlaceGazetteer::fromData(std::string_view data) {
    json root = json::parse(data.begin(), data.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) return std::nullopt;
    auto list = root.find("places");
    if (list == root.end() || !list->is_array()) return std::nullopt;
    for (const auto& e : *list)
        if (!e.is_object()) return std::nullopt;
    PlaceGazetteer gazetteer;
    for (const auto& e : *list) {
        auto name = e.find("name");
        auto lat = e.find("latitude");
        auto lon = e.find("longitude");
        auto region = e.find("regionID");
        if (name == e.end() || !name->is_string() || lat == e.end() || !lat->is_number() ||
            lon == e.end() || !lon->is_number() || region == e.end() || !region->is_string())
            continue;
        Place p{name->get<std::string>(), {}, lat->get<double>(), lon->get<double>(),
                region->get<std::string>()};
        if (auto aliases = e.find("aliases"); aliases != e.end() && aliases->is_array()) {
            bool allText = std::all_of(aliases->begin(), aliases->end(),
                                       [](const json& a) { return a.is_string(); });
            if (allText)
                for (const auto& a : *aliases) p.aliases.push_back(a.get<std::string>());
        }
        gazetteer.places.push_back(std::move(p));
    }
    if (gazetteer.places.empty()) return std::nullopt;
    return gazetteer;
}

ProcessWide<std::optional<PlaceGazetteer>>& PlaceGazetteer::shared() {
    static ProcessWide<std::optional<PlaceGazetteer>> gazetteer(&PlaceGazetteer::bundled);
    return gazetteer;
}

std::optional<PlaceGazetteer> PlaceGazetteer::bundled() {
    auto url = ResourceBundle::url("places", "json");
    if (!url) return std::nullopt;
    auto bytes = FileBytes::read(*url);
    if (!bytes) return std::nullopt;
    return fromData(*bytes);
}

}  // namespace talonby
