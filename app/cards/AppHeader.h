#pragma once
// The band across the top of the main window: "Talonby" and "Bird photo organiser · vX" on the
// left, and below them, while the classifier is being loaded, a line that says so; the on-device
// badge and the settings gear on the right.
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

    // The model line's text while the classifier is being loaded.
    static QString loadingText();

    QLabel* subtitleLabel() const { return subtitle_; }
    QLabel* modelLine() const { return modelLine_; }
    QPushButton* gearButton() const { return gear_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshModelLine();

    AppStore* store_;
    QLabel* subtitle_;
    QLabel* modelLine_;
    QPushButton* gear_;
};

}  // namespace talonby::app
