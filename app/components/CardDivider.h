#pragma once
// A 1-pixel divider line in the border colour, with equal padding above and below.
#include <QWidget>

namespace talonby::app {

class CardDivider : public QWidget {
    Q_OBJECT
public:
    explicit CardDivider(int padding = 0, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int padding_;
};

}  // namespace talonby::app
