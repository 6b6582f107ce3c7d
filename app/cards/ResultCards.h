#pragma once
// The cards of a finished run: what a sort or a search filed, what went to the uncertain folder,
// what needs attention, why it stopped and how long it took, the run's warnings, and a button
// that reveals the destination that the run filed into.
#include <QLineEdit>
#include <QPushButton>
#include <optional>
#include <filesystem>

#include "Models/DomainTypes.h"
#include "kit/TBCard.h"

namespace talonby::app {

class AppStore;

// The first three warnings, then "+ {n} more" when there are four or more.
class WarningRows : public QWidget {
    Q_OBJECT
public:
    explicit WarningRows(const std::vector<std::string>& warnings, QWidget* parent = nullptr);
};

// The reveal button; absent (not built) without a folder.
class RevealButton : public QPushButton {
    Q_OBJECT
public:
    RevealButton(AppStore& store, std::filesystem::path folder, QWidget* parent = nullptr);
    const std::filesystem::path& folder() const { return folder_; }

Q_SIGNALS:
    // No file manager could show the folder.
    void folderUnshown();

private:
    std::filesystem::path folder_;
};

// Shown under the reveal button when no file manager could show the folder, and scrolled into
// view: where the folder is, its path in a field the user can select and copy from.
class UnshownFolderNote : public QWidget {
    Q_OBJECT
public:
    explicit UnshownFolderNote(const std::filesystem::path& folder, QWidget* parent = nullptr);
    static QString sentence();
    QLineEdit* pathField() const { return path_; }

private:
    QLineEdit* path_;
};

class SortResultCard : public TBCard {
    Q_OBJECT
public:
    explicit SortResultCard(AppStore* store, QWidget* parent = nullptr);
    // Draws the card for a result filed into `destination` (what rebuild() does with the store's).
    void draw(const SortResult& r, const std::optional<std::filesystem::path>& destination);

private:
    void rebuild();
    AppStore& store_;
};

class FindResultCard : public TBCard {
    Q_OBJECT
public:
    explicit FindResultCard(AppStore* store, QWidget* parent = nullptr);
    void draw(const FindResult& r, const std::optional<std::filesystem::path>& destination);

private:
    void rebuild();
    AppStore& store_;
};

namespace results {
// The last path component of the folder a result was filed into, or "The destination".
QString sinkName(const std::optional<std::filesystem::path>& destination);
}  // namespace results

}  // namespace talonby::app
