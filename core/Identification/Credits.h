#pragma once
// The content of the credits screen, from the resource bundle's credits.json: the sources of the
// classifier's training photographs, the photographers, the components and the dataset citation.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Util/ProcessWide.h"

namespace talonby::Credits {

struct Source {
    std::string id;
    std::string name;
    std::string holder;
    std::string url;
    std::int64_t images = 0;
    std::map<std::string, std::int64_t> licenses;  // licence name -> count

    // "12,345 photographs · CC BY 4.0, CC0 1.0" (the count in the number format of ICU's default
    // locale, licence names in code-point order); absent when `images` is 0 or less.
    std::optional<std::string> summary() const;
    // The same, with the count written by `wholeNumber`: a screen gives its own number format, so
    // that the summary's count is written as every other number on it.
    std::optional<std::string> summary(const std::function<std::string(std::int64_t)>& wholeNumber) const;
    bool operator==(const Source&) const = default;
};

struct Component {
    std::string name, role, holder, license, citation, url;
    const std::string& id() const { return name; }
    bool operator==(const Component&) const = default;
};

struct Citation {
    std::string doi;
    std::string text;
    // The DOI with spaces and tabs trimmed is not empty.
    bool hasDOI() const;
    bool operator==(const Citation&) const = default;
};

struct Payload {
    struct Training {
        std::int64_t imagesTotal = 0;
        std::vector<Source> sources;
        std::string note;
        bool operator==(const Training&) const = default;
    };
    std::int64_t version = 0;
    std::string generated;
    std::string rosterStatus;
    Training training;
    Citation gbifCitation;
    std::vector<Component> components;
    std::vector<std::string> photographers;

    // The payload of a credits.json, absent when a required key is missing, null or of another type.
    static std::optional<Payload> decode(std::string_view data);
    bool operator==(const Payload&) const = default;
};

// The resource bundle's credits.json, read and decoded now; absent when it is missing or malformed.
std::optional<Payload> readBundled();
// The bundled file, decoded once on first use (readBundled); a test may put a payload of its own
// in place (ProcessWide::Replacement).
ProcessWide<std::optional<Payload>>& bundledPayload();
// bundledPayload().get().
const std::optional<Payload>& payload();
std::vector<Source> sources();
std::vector<Component> components();
std::vector<std::string> photographers();
bool rosterIsComplete();
std::vector<std::string> outstandingObligations();

// The same questions over a given payload.
bool rosterIsComplete(const std::optional<Payload>& payload);
std::vector<std::string> outstandingObligations(const std::optional<Payload>& payload);

}  // namespace talonby::Credits
