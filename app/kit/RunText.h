#pragma once
// A text of the cards: one or more runs of plain text, each in its own colour, drawn as one
// paragraph. Never interpreted as markup or mnemonics, so a name shows exactly the characters it
// holds. It either wraps onto as many lines as it needs (breaking inside a word when a word is
// wider than the line, as a long path is) or stays on one line elided in the middle.
#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>
#include <utility>

#include "kit/Kit.h"
#include "kit/PaintedAccessibility.h"

class QTextLayout;

namespace talonby::app {

class RunText : public QWidget, public PaintedAccessible {
    Q_OBJECT
public:
    QAccessible::Role paintedRole() const override { return QAccessible::StaticText; }
    QString paintedName() const override { return text(); }

    struct Run {
        QString text;
        QColor colour;  // invalid: the default text colour, tbText
        bool operator==(const Run&) const = default;
    };
    enum class Flow { wrap, elideMiddle };
    // The type the text is set in: the kit's font of `size` (Kit.h's uiFont: a share of the
    // desktop's font size) in `weight`, italic when `italic`, of fixed pitch when `mono`.
    struct Type {
        qreal size = bodySize;
        QFont::Weight weight = QFont::Normal;
        bool italic = false;
        bool mono = false;
    };

    explicit RunText(QWidget* parent = nullptr);
    RunText(const QString& text, QColor colour, QWidget* parent = nullptr);

    void setText(const QString& text, QColor colour = {});
    void setRuns(QList<Run> runs);
    void setFlow(Flow flow);
    void setType(const Type& type);

    // All runs joined: the text as given, whatever is shown.
    QString text() const;
    const QList<Run>& runs() const { return runs_; }
    // What is drawn on one line in elideMiddle flow (the whole text in wrap flow).
    QString shownText() const;
    Flow flow() const { return flow_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    qreal layOut(QTextLayout& layout, qreal width) const;
    QSize measure() const;
    void forgetHeights() const;
    void changed();

    QList<Run> runs_;
    Flow flow_ = Flow::wrap;
    // sizeHint() and heightForWidth() for the last few widths asked, measured once per text, font
    // and flow: layouts ask for them again and again, at the widths of a few layout passes.
    mutable std::optional<QSize> hint_;
    mutable std::array<std::pair<int, int>, 4> heightsFor_{{{-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}}};  // width, height
    mutable std::size_t nextHeight_ = 0;
};

}  // namespace talonby::app
