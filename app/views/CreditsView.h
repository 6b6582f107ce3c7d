#pragma once
// The credits screen, shown over the settings sheet: the sources of the classifier's training
// photographs, the photographers (a searchable roster, or a note that it is not available), the
// components the application is built with and the dataset citation. Read-only; links open
// through the store, which opens only http and https addresses. It opens at 520 × 560, with a
// minimum of 460 × 420, each cut to its screen's available area (WindowFit), where its column
// scrolls.
#include <QDialog>
#include <QStringList>
#include <optional>

#include "Identification/Credits.h"

class QLabel;
class QLineEdit;
class QListView;
class QStringListModel;
class QVBoxLayout;

namespace talonby::app {

class AppStore;
class WindowFit;
namespace sheet {
class SectionCard;
}

class CreditsView : public QDialog {
    Q_OBJECT
public:
    // The resolver the citation's DOI is appended to.
    static const QString doiResolver;

    // Shows the store's credits data.
    explicit CreditsView(AppStore* store, QWidget* parent = nullptr);
    // Shows `credits` in place of the store's data.
    CreditsView(AppStore* store, std::optional<Credits::Payload> credits, QWidget* parent = nullptr);

    // The roster names that the list shows for the current search.
    QStringList people() const;
    const QString& search() const { return search_; }
    QList<sheet::SectionCard*> sections() const;

    // The roster names containing the trimmed `search`, compared case-insensitively in the
    // current locale and in one Unicode normal form; marks must match as typed.
    static QStringList matching(const QStringList& roster, const QString& search);

    void setVisible(bool visible) override;

private:
    QWidget* photographsSection();
    QWidget* rosterSection();
    QWidget* componentsSection();
    QWidget* citationSection();
    QWidget* linkEntry(const QString& icon, const QString& name, const QString& licence, const QString& detail,
                       const std::string& url);
    void setSearch(const QString& text);

    AppStore& store_;
    WindowFit* fit_ = nullptr;
    std::optional<Credits::Payload> credits_;
    QStringList roster_;
    QString search_;
    QVBoxLayout* column_ = nullptr;
    QStringListModel* peopleModel_ = nullptr;
    QListView* peopleList_ = nullptr;
    QLabel* countLine_ = nullptr;
    QLabel* noMatch_ = nullptr;
};

}  // namespace talonby::app
