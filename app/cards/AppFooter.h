#pragma once
// The bar along the bottom of the main window: one status line on the left, the primary button
// on the right. Both are worked out from the store whenever a property they show changes.
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace talonby::app {

class AppStore;

class AppFooter : public QWidget {
    Q_OBJECT
public:
    explicit AppFooter(AppStore* store, QWidget* parent = nullptr);

    // The status line for the store's state.
    static QString footerText(const AppStore& store);
    // The primary button's title for the store's state ("Loading Classifier…" while the classifier is
    // being loaded and no run is going).
    static QString buttonTitle(const AppStore& store);
    // Idle and the folders are ready.
    static bool buttonEnabled(const AppStore& store);

    QLabel* statusLabel() const { return status_; }
    QPushButton* primaryButton() const { return button_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    AppStore* store_;
    QLabel* status_;
    QPushButton* button_;
};

}  // namespace talonby::app
