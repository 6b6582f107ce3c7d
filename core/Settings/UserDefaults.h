#pragma once
// The per-user defaults store: a few named values kept between launches. The application backs
// it with its settings file; tests use InMemoryUserDefaults. Texts are UTF-8: the settings file
// keeps nothing else (a caller keeps other bytes in a text form of its own).
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace talonby {

class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    // The text stored under `key`; none when the key is missing or holds another kind of value.
    virtual std::optional<std::string> string(const std::string& key) const = 0;
    // The list of texts stored under `key`; none when the key is missing or holds another kind.
    // A store that cannot tell a one-entry list from a text gives a text as that one entry.
    virtual std::optional<std::vector<std::string>> stringList(const std::string& key) const = 0;

    virtual void setString(const std::string& key, const std::string& value) = 0;
    virtual void setStringList(const std::string& key, const std::vector<std::string>& value) = 0;
    virtual void remove(const std::string& key) = 0;
    // True when any value is stored under `key`.
    virtual bool contains(const std::string& key) const = 0;
};

// Defaults held in memory only.
class InMemoryUserDefaults : public UserDefaults {
public:
    using Value = std::variant<std::string, std::vector<std::string>>;

    std::optional<std::string> string(const std::string& key) const override;
    std::optional<std::vector<std::string>> stringList(const std::string& key) const override;
    void setString(const std::string& key, const std::string& value) override;
    void setStringList(const std::string& key, const std::vector<std::string>& value) override;
    void remove(const std::string& key) override;
    bool contains(const std::string& key) const override;

    // Every stored value, by key.
    std::map<std::string, Value> values;
};

}  // namespace talonby
