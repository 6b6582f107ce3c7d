#pragma once
// The per-user defaults of the application, kept in its QSettings file
// (~/.config/Talonby/Talonby.conf); keys are stored exactly as given. The file writes a list of
// one entry as a plain text, so a text reads back as a list of that one entry.
#include <QSettings>

#include "Settings/UserDefaults.h"

namespace talonby::app {

class QSettingsUserDefaults : public UserDefaults {
public:
    QSettingsUserDefaults();
    // A settings file at `file` (tests).
    explicit QSettingsUserDefaults(const QString& file);

    std::optional<std::string> string(const std::string& key) const override;
    std::optional<std::vector<std::string>> stringList(const std::string& key) const override;
    void setString(const std::string& key, const std::string& value) override;
    void setStringList(const std::string& key, const std::vector<std::string>& value) override;
    void remove(const std::string& key) override;
    bool contains(const std::string& key) const override;

private:
    mutable QSettings settings_;
};

}  // namespace talonby::app
