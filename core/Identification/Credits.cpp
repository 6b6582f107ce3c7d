#include "Identification/Credits.h"

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include "Files/FileBytes.h"
#include "Util/ResourceBundle.h"

namespace talonby::Credits {
using nlohmann::json;

namespace {

struct Bad {};

const json& member(const json& o, const char* key) {
    if (!o.is_object()) throw Bad{};
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) throw Bad{};
    return *it;
}
std::string text(const json& o, const char* key) {
    const json& v = member(o, key);
    if (!v.is_string()) throw Bad{};
    return v.get<std::string>();
}
std::int64_t integer(const json& v) {
    if (!v.is_number_integer()) throw Bad{};
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > INT64_MAX) throw Bad{};
    return v.get<std::int64_t>();
}
std::int64_t integer(const json& o, const char* key) { return integer(member(o, key)); }
const json& array(const json& o, const char* key) {
    const json& v = member(o, key);
    if (!v.is_array()) throw Bad{};
    return v;
}

std::string formatWhole(std::int64_t n) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> f(icu::NumberFormat::createInstance(status));
    if (U_FAILURE(status) || !f) return std::to_string(n);
    icu::UnicodeString out;
    f->format(static_cast<int64_t>(n), out);
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

}  // namespace

std::optional<std::string> Source::summary() const { return summary(formatWhole); }

std::optional<std::string> Source::summary(const std::function<std::string(std::int64_t)>& wholeNumber) const {
    if (images <= 0) return std::nullopt;
    std::string s = wholeNumber(images) + (images == 1 ? " photograph" : " photographs");
    if (!licenses.empty()) {
        // std::map orders UTF-8 keys by byte, which is code-point order.
        s += " \u00b7 ";
        bool first = true;
        for (const auto& [name, count] : licenses) {
            if (!first) s += ", ";
            s += name;
            first = false;
        }
    }
    return s;
}

bool Citation::hasDOI() const {
    return doi.find_first_not_of(" \t") != std::string::npos;
}

std::optional<Payload> Payload::decode(std::string_view data) {
    json root = json::parse(data.begin(), data.end(), nullptr, false);
    if (root.is_discarded() || !root.is_object()) return std::nullopt;
    try {
        Payload p;
        p.version = integer(root, "version");
        p.generated = text(root, "generated");
        p.rosterStatus = text(root, "roster_status");
        const json& training = member(root, "training");
        p.training.imagesTotal = integer(training, "images_total");
        for (const json& s : array(training, "sources")) {
            Source src{text(s, "id"), text(s, "name"), text(s, "holder"), text(s, "url"),
                       integer(s, "images"), {}};
            const json& licenses = member(s, "licenses");
            if (!licenses.is_object()) throw Bad{};
            for (const auto& [name, count] : licenses.items()) src.licenses[name] = integer(count);
            p.training.sources.push_back(std::move(src));
        }
        p.training.note = text(training, "note");
        const json& citation = member(root, "gbif_citation");
        p.gbifCitation = Citation{text(citation, "doi"), text(citation, "text")};
        for (const json& c : array(root, "components"))
            p.components.push_back(Component{text(c, "name"), text(c, "role"), text(c, "holder"),
                                             text(c, "license"), text(c, "citation"), text(c, "url")});
        for (const json& name : array(root, "photographers")) {
            if (!name.is_string()) throw Bad{};
            p.photographers.push_back(name.get<std::string>());
        }
        return p;
    } catch (const Bad&) {
        return std::nullopt;
    }
}

std::optional<Payload> readBundled() {
    auto url = ResourceBundle::url("credits", "json");
    if (!url) return std::nullopt;
    auto bytes = FileBytes::read(*url);
    if (!bytes) return std::nullopt;
    return Payload::decode(*bytes);
}

ProcessWide<std::optional<Payload>>& bundledPayload() {
    static ProcessWide<std::optional<Payload>> decoded(&readBundled);
    return decoded;
}

const std::optional<Payload>& payload() { return bundledPayload().get(); }

std::vector<Source> sources() { return payload() ? payload()->training.sources : std::vector<Source>{}; }
std::vector<Component> components() { return payload() ? payload()->components : std::vector<Component>{}; }
std::vector<std::string> photographers() {
    return payload() ? payload()->photographers : std::vector<std::string>{};
}

bool rosterIsComplete(const std::optional<Payload>& p) {
    return p && p->rosterStatus == "complete" && !p->photographers.empty();
}

std::vector<std::string> outstandingObligations(const std::optional<Payload>& p) {
    if (!p) return {"credits.json is missing from the bundle."};
    std::vector<std::string> out;
    if (!rosterIsComplete(p))
        out.push_back("Photographer roster not folded in \u2014 run build_credits.py with the dataset drive mounted.");
    if (!p->gbifCitation.hasDOI())
        out.push_back("No GBIF derived-dataset DOI \u2014 register the pull and set it in build_credits.py.");
    return out;
}

bool rosterIsComplete() { return rosterIsComplete(payload()); }
std::vector<std::string> outstandingObligations() { return outstandingObligations(payload()); }

}  // namespace talonby::Credits
