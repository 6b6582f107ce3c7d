/*
 * Holds every value in one map from key to a variant of text or list of texts, so a key holds one
 * kind at a time and each setter replaces whatever was there, whatever its kind.
 */
#include "Settings/UserDefaults.h"

namespace talonby {

std::optional<std::string> InMemoryUserDefaults::string(const std::string& key) const {
    auto it = values.find(key);
    if (it == values.end() || !std::holds_alternative<std::string>(it->second)) return std::nullopt;
    return std::get<std::string>(it->second);
}

std::optional<std::vector<std::string>> InMemoryUserDefaults::stringList(const std::string& key) const {
    auto it = values.find(key);
    // A text stored under the key gives none here rather than a one-entry list, since this store
    // keeps the two kinds apart.
    if (it == values.end() || !std::holds_alternative<std::vector<std::string>>(it->second)) return std::nullopt;
    return std::get<std::vector<std::string>>(it->second);
}

void InMemoryUserDefaults::setString(const std::string& key, const std::string& value) { values[key] = value; }

void InMemoryUserDefaults::setStringList(const std::string& key, const std::vector<std::string>& value) {
    values[key] = value;
}

void InMemoryUserDefaults::remove(const std::string& key) { values.erase(key); }

bool InMemoryUserDefaults::contains(const std::string& key) const { return values.count(key) > 0; }

}  // namespace talonby
