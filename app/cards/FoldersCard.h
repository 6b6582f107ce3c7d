#pragma once
// The card in which the user picks the two folders of a run: SOURCE and SINK rows with their
// recent-folder chips, the scan status line and the region offer between them, and the space
// advice under the destination. Every row and chip is disabled while a run exists.
#include <QPushButton>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "kit/TBCard.h"

class QHBoxLayout;
class QLabel;

namespace talonby::app {

class AppStore;

// The path field of a folder row: the folder's path on one line, shortened in the middle when it
// does not fit, or the hint in tbSubtext when no folder is chosen.
class PathField : public QPushButton {
    Q_OBJECT
public:
    explicit PathField(QWidget* parent = nullptr);
    void setFolder(const std::optional<std::filesystem::path>& folder, const QString& hint);
    // The text drawn now (elided to the width).
    QString shownText() const;
    const QString& fullText() const { return full_; }
    bool showsHint() const { return hint_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString full_;
    bool hint_ = true;
};

// One folder: caption, path field and "Browse"; both buttons run `action`.
class FolderRow : public QWidget {
    Q_OBJECT
public:
    FolderRow(const QString& label, const QString& hint, std::function<void()> action, QWidget* parent = nullptr);
    void update(const std::optional<std::filesystem::path>& url, bool disabled);
    PathField* pathField() const { return field_; }
    QPushButton* browseButton() const { return browse_; }

private:
    QString hint_;
    PathField* field_;
    QPushButton* browse_;
};

// The chips of recent folders, newest first; nothing at all when there are none. Tab reaches
// the chips left to right straight after `tabAfter` (when given).
class RecentFoldersRow : public QWidget {
    Q_OBJECT
public:
    RecentFoldersRow(std::function<void(const std::filesystem::path&)> onSelect, QWidget* tabAfter = nullptr,
                     QWidget* parent = nullptr);
    void update(const std::vector<std::filesystem::path>& urls, bool disabled);
    std::vector<QPushButton*> chips() const;

private:
    std::function<void(const std::filesystem::path&)> onSelect_;
    QWidget* tabAfter_;
    std::vector<std::filesystem::path> urls_;
    QHBoxLayout* chipRow_;
    std::vector<QPushButton*> chips_;
};

class FoldersCard : public TBCard {
    Q_OBJECT
public:
    explicit FoldersCard(AppStore* store, QWidget* parent = nullptr);

    FolderRow* sourceRow() const { return sourceRow_; }
    FolderRow* sinkRow() const { return sinkRow_; }
    RecentFoldersRow* recentSources() const { return recentSources_; }
    RecentFoldersRow* recentDestinations() const { return recentDestinations_; }
    QLabel* statusLine() const { return status_; }
    QWidget* regionOffer() const { return regionOffer_; }
    QPushButton* chooseRegionButton() const { return chooseRegion_; }
    QLabel* adviceLine() const { return advice_; }

private:
    void refresh();

    AppStore* store_;
    FolderRow* sourceRow_;
    RecentFoldersRow* recentSources_;
    QLabel* status_;
    QWidget* regionOffer_;
    QPushButton* chooseRegion_;
    FolderRow* sinkRow_;
    RecentFoldersRow* recentDestinations_;
    QLabel* advice_;
};

}  // namespace talonby::app
