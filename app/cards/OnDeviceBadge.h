#pragma once
// A small static label telling the user that identification runs on this machine: the
// shield symbol ("lock.shield.fill", read as "lock.shield") and "Identified on-device" in tbAccent, on tbAccent at 10 % with a
// 5 px rounded tbAccent outline at 25 %.
#include <QWidget>

namespace talonby::app {

class OnDeviceBadge : public QWidget {
    Q_OBJECT
public:
    explicit OnDeviceBadge(QWidget* parent = nullptr);
    static QString text() { return QStringLiteral("Identified on-device"); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace talonby::app
