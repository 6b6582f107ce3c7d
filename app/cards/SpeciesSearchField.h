#pragma once
// The input of the target species card: a text field bound to the store's species query, a
// "Set Target" button, and below them up to 60 species of the label set that match the query,
// any of which is added with one click. Return in the field submits the typed text. Down in the
// field moves the focus to the first suggestion, Down and Up move it through the suggestions (Up
// from the first goes back to the field), and Return or Space picks the one it is on; a picked
// suggestion leaves the focus in the field.
#include <QAbstractButton>
#include <QWidget>

#include "Identification/BirdClassifierLabels.h"

class QLineEdit;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace talonby::app {

class AppStore;

// One suggestion: the common name, then the scientific name in italics; the whole row clicks.
class SuggestionRow : public QAbstractButton {
    Q_OBJECT
public:
    SuggestionRow(BirdClassifierLabels::SpeciesMatch match, QWidget* parent = nullptr);
    const BirdClassifierLabels::SpeciesMatch& match() const { return match_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont commonFont() const;
    QFont scientificFont() const;
    BirdClassifierLabels::SpeciesMatch match_;
};

class SpeciesSearchField : public QWidget {
    Q_OBJECT
public:
    static constexpr int suggestionLimit = 60;
    static constexpr int suggestionsMaxHeight = 148;

    explicit SpeciesSearchField(AppStore& store, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QPushButton* setTargetButton() const { return button_; }
    // The suggestion list, or nullptr while no species matches.
    QScrollArea* suggestions() const { return suggestions_; }
    QList<SuggestionRow*> suggestionRows() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void storeChanged();
    void fieldChanged(const QString& text);
    void submit();
    void choose(const BirdClassifierLabels::SpeciesMatch& match);
    void rebuildSuggestions();

    AppStore& store_;
    QLineEdit* field_;
    QPushButton* button_;
    QVBoxLayout* column_;
    QScrollArea* suggestions_ = nullptr;
    QString shownQuery_;
};

}  // namespace talonby::app
