#pragma once
// The two-button switch at the top of the column: "Sort All" and "Find Species". A tap sets the
// store's mode and clears both results; both buttons are disabled while a run exists. Not a card,
// never wider than its two buttons. A screen reader reads the two as radio buttons, the chosen
// mode's checked.
#include <QWidget>

#include <optional>

#include "Models/DomainTypes.h"

class QPushButton;

namespace talonby::app {

class AppStore;

class ModeToggle : public QWidget {
    Q_OBJECT
public:
    explicit ModeToggle(AppStore* store, QWidget* parent = nullptr);

    QPushButton* sortButton() const { return sort_; }
    QPushButton* findButton() const { return find_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    AppStore* store_;
    QPushButton* sort_;
    QPushButton* find_;
};

}  // namespace talonby::app
