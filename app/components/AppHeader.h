#pragma once
// The band across the top of the main window: "Talonby" and "Bird photo organiser · vX" on the
// left; the on-device badge and the settings gear on the right.
#include <QWidget>

class QLabel;
class QPushButton;

namespace talonby::app {

class AppStore;

class AppHeader : public QWidget {
    Q_OBJECT
public:
    explicit AppHeader(AppStore* store, QWidget* parent = nullptr);

    // "Bird photo organiser", then " · v" and the version when the version is not empty.
    static QString subtitle(const QString& version);

    QLabel* subtitleLabel() const { return subtitle_; }
    QPushButton* gearButton() const { return gear_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppStore* store_;
    QLabel* subtitle_;
    QPushButton* gear_;
};

}  // namespace talonby::app
