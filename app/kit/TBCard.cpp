/*
 * Builds a card frame whose vertical layout holds the title label first and the content after it,
 * and paints the kit's card behind them. clearContent relies on the title being item 0 of the
 * layout: it takes items from index 1 until only the title is left. Content is added only through
 * the layout, so it always follows the title.
 */
#include "kit/TBCard.h"

#include <QPainter>
#include <QVBoxLayout>

#include "kit/Kit.h"

namespace talonby::app {

TBCard::TBCard(const QString& title, QWidget* parent) : QFrame(parent), title_(title) {
    setObjectName(QStringLiteral("TBCard"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(metrics::cardPadding, metrics::cardPadding, metrics::cardPadding, metrics::cardPadding);
    layout_->setSpacing(contentSpacing);
    // Leading-aligned only: a vertical alignment would cut the column to the height of its
    // unwrapped texts, squeezing the ones that wrap.
    layout_->setAlignment(Qt::AlignLeft);
    // The title label is made without a parent; adding it to the layout reparents it to the card.
    titleLabel_ = makeCardTitle(title, false, nullptr);
    titleLabel_->setObjectName(QStringLiteral("cardTitle"));
    layout_->addWidget(titleLabel_, 0, Qt::AlignLeft);
}

void TBCard::setTitle(const QString& title) {
    title_ = title;
    titleLabel_->setText(title.toUpper());
}

void TBCard::clearContent() {
    while (layout_->count() > 1) {
        QLayoutItem* item = layout_->takeAt(1);
        if (QWidget* w = item->widget()) {
            // Hiding and detaching make the widget leave the card at once, while its deletion
            // waits for the event loop.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        } else if (QLayout* l = item->layout()) {
            // A nested layout is emptied the same way: its widgets are detached and their deletion
            // deferred, and each of its items is deleted.
            while (QLayoutItem* inner = l->takeAt(0)) {
                if (QWidget* w = inner->widget()) {
                    w->hide();
                    w->setParent(nullptr);
                    w->deleteLater();
                }
                delete inner;
            }
        }
        delete item;
    }
}

void TBCard::addContent(QWidget* child) { layout_->addWidget(child); }
void TBCard::addContent(QLayout* child) { layout_->addLayout(child); }

void TBCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintCard(p, QRectF(rect()));
}

}  // namespace talonby::app
