/*
 * Maps the UserDefaults interface onto a single QSettings INI file. Each reader returns none when
 * the key is absent or its stored type is not the one asked for. Each writer or remove calls sync
 * straight away, so the file on disk follows every change.
 */
#include "store/QSettingsUserDefaults.h"

#include <QStringList>

namespace talonby::app {

namespace {
QString key(const std::string& k) { return QString::fromStdString(k); }
}  // namespace

// Uses user scope and INI format, with "Talonby" as both the organisation and the application
// name.
QSettingsUserDefaults::QSettingsUserDefaults() : settings_(QSettings::IniFormat, QSettings::UserScope, "Talonby", "Talonby") {}

QSettingsUserDefaults::QSettingsUserDefaults(const QString& file) : settings_(file, QSettings::IniFormat) {}

std::optional<std::string> QSettingsUserDefaults::string(const std::string& k) const {
    const QVariant value = settings_.value(key(k));
    // The stored type must be exactly QString, so a key holding a list, or any other type, reads
    // back as none.
    if (!value.isValid() || value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString().toStdString();
}

std::optional<std::vector<std::string>> QSettingsUserDefaults::stringList(const std::string& k) const {
    const QVariant value = settings_.value(key(k));
    if (!value.isValid()) return std::nullopt;
    if (value.typeId() == QMetaType::QString) return std::vector<std::string>{value.toString().toStdString()};
    // Anything other than a text or a text list gives none. Example: a number stored under the
    // key.
    if (value.typeId() != QMetaType::QStringList) return std::nullopt;
    std::vector<std::string> list;
    for (const QString& s : value.toStringList()) list.push_back(s.toStdString());
    return list;
}

void QSettingsUserDefaults::setString(const std::string& k, const std::string& value) {
    settings_.setValue(key(k), QString::fromStdString(value));
    // sync writes the change to the file now instead of at QSettings' later flush.
    settings_.sync();
}

void QSettingsUserDefaults::setStringList(const std::string& k, const std::vector<std::string>& value) {
    QStringList list;
    for (const auto& s : value) list << QString::fromStdString(s);
    settings_.setValue(key(k), QVariant::fromValue(list));
    settings_.sync();
}

void QSettingsUserDefaults::remove(const std::string& k) {
    settings_.remove(key(k));
    settings_.sync();
}

// True whenever the key exists, even when string() or stringList() would return none for the
// stored type.
bool QSettingsUserDefaults::contains(const std::string& k) const { return settings_.contains(key(k)); }

}  // namespace talonby::app
