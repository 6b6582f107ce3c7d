#pragma once
// The container of the main window's titled cards: the kit's card title (shown in upper case) and
// then each content widget in one leading-aligned column, 10 pixels apart (a hidden child takes
// no room), padded by the kit's card padding, full width, drawn as the kit's card.
#include <QFrame>
#include <QString>

#include "kit/Kit.h"

class QLabel;
class QVBoxLayout;

namespace talonby::app {

class TBCard : public QFrame {
    Q_OBJECT
public:
    // The space between the card's content items.
    static constexpr int contentSpacing = metrics::sectionSpacing;

    explicit TBCard(const QString& title, QWidget* parent = nullptr);

    // The stored title (its case kept) and the label that shows it.
    const QString& title() const { return title_; }
    QLabel* titleLabel() const { return titleLabel_; }
    // Changes the title (shown in upper case).
    void setTitle(const QString& title);
    // Removes and deletes every content child, keeping the title.
    void clearContent();
    // Adds a child below the ones before it.
    void addContent(QWidget* child);
    void addContent(QLayout* child);
    QVBoxLayout* contentLayout() const { return layout_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    QLabel* titleLabel_;
    QVBoxLayout* layout_;
};

}  // namespace talonby::app
