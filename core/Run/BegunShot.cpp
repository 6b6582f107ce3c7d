/*
 * Settles a shot a run had begun when its process died against what the destination now holds, and
 * carries that shot to and from its JSON form. settleIn sets each copy's kept flag, which
 * keepsCopies and anchor then read. toJSON writes the keys that fromJSON reads back, so a key
 * changed in one must be changed in the other.
 */
#include "Run/BegunShot.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Files/InsideFolder.h"
#include "Files/PathBytes.h"

namespace talonby {

using nlohmann::json;

bool BegunShot::keepsCopies() const {
    return std::any_of(copies.begin(), copies.end(), [](const Copy& c) { return c.kept; });
}

const BegunShot::Copy* BegunShot::anchor() const {
    for (const Copy& c : copies)
        if (c.kept) return &c;
    return nullptr;
}

void BegunShot::settleIn(const std::filesystem::path& destination, bool onlyKept) {
    // A copy's place is read and removed inside the destination only (InsideFolder).
    const auto at = [&](const Copy& c) { return InsideFolder::isPlain(c.to) ? destination / c.to : std::filesystem::path(); };
    bool keep = false;
    for (Copy& c : copies) {
        // With onlyKept, a copy not kept before stays not kept and is not looked at again.
        if (onlyKept && !c.kept) continue;
        // A copy whose path is not plain gets an empty place from at, so it is never kept.
        c.kept = !at(c).empty() && CopiedOriginal::isWholeCopy(at(c), c.original);
        // One kept copy whose original is no longer the same file (gone, or replaced) is enough to
        // keep every kept copy.
        if (c.kept && CopiedOriginal::stateOf(c.from, c.original, at(c)) != CopiedOriginal::State::same) keep = true;
    }
    if (keep) return;
    // Otherwise each kept copy is removed, last announced first, and its flag cleared even when
    // the removal fails.
    for (auto it = copies.rbegin(); it != copies.rend(); ++it) {
        if (!it->kept) continue;
        (void)InsideFolder::removeFile(destination, it->to, [&](const struct stat& st) {
            return CopiedOriginal::isCopyOf(CopiedOriginal::identityOf(st), it->original);
        });
        it->kept = false;
    }
}

json BegunShot::toJSON() const {
    json list = json::array();
    for (const Copy& c : copies) {
        json item{{"from", PathBytes::toJSON(c.from.native())},
                  {"to", PathBytes::toJSON(c.to.native())},
                  {"size", c.original.size},
                  {"mtime", c.original.modifiedNanoseconds}};
        // "kept" is written only when true; fromJSON reads a missing or non-boolean value as
        // false.
        if (c.kept) item["kept"] = true;
        list.push_back(std::move(item));
    }
    json shot{{"index", index}, {"copies", std::move(list)}};
    if (!sidecars.empty()) {
        json names = json::array();
        for (const auto& p : sidecars) names.push_back(PathBytes::toJSON(p.native()));
        shot["sidecars"] = std::move(names);
    }
    return shot;
}

std::optional<BegunShot> BegunShot::fromJSON(const json& j) {
    if (!j.is_object()) return std::nullopt;
    const auto index = j.find("index");
    const auto copies = j.find("copies");
    if (index == j.end() || !index->is_number_integer() || copies == j.end() || !copies->is_array())
        return std::nullopt;
    BegunShot shot;
    shot.index = index->get<std::int64_t>();
    // A negative leader index makes the whole record unreadable.
    if (shot.index < 0) return std::nullopt;
    for (const json& item : *copies) {
        if (!item.is_object()) return std::nullopt;
        auto from = item.contains("from") ? PathBytes::fromJSON(item.at("from")) : std::nullopt;
        auto to = item.contains("to") ? PathBytes::fromJSON(item.at("to")) : std::nullopt;
        const auto size = item.find("size");
        const auto mtime = item.find("mtime");
        // The size must be an unsigned integer, while mtime may be any integer, including a
        // negative one.
        if (!from || !to || size == item.end() || !size->is_number_unsigned() || mtime == item.end() ||
            !mtime->is_number_integer())
            return std::nullopt;
        const auto kept = item.find("kept");
        shot.copies.push_back(Copy{*from, *to, {size->get<std::uintmax_t>(), mtime->get<std::int64_t>()},
                                   kept != item.end() && kept->is_boolean() && kept->get<bool>()});
    }
    // A missing "sidecars" key leaves the list empty, but one unreadable entry rejects the whole
    // shot.
    if (const auto sidecars = j.find("sidecars"); sidecars != j.end()) {
        if (!sidecars->is_array()) return std::nullopt;
        for (const json& item : *sidecars) {
            auto bytes = PathBytes::fromJSON(item);
            if (!bytes) return std::nullopt;
            shot.sidecars.emplace_back(*bytes);
        }
    }
    return shot;
}

}  // namespace talonby
