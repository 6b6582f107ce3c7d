#include "cards/AppHeader.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "store/AppStore.h"
#include "kit/Icons.h"
#include "cards/OnDeviceBadge.h"
#include "kit/Kit.h"

namespace talonby::app {

namespace {

// A wrapping label whose height the layout does not ask for: it takes the height it is given.
class ModelLine : public QLabel {
public:
    using QLabel::QLabel;
    bool hasHeightForWidth() const override { return false; }
};

}  // namespace

QString AppHeader::subtitle(const QString& version) {
    QString text = QStringLiteral("Bird photo organiser");
    if (!version.isEmpty()) text += QStringLiteral(" \u00B7 v") + version;
    return text;
}

AppHeader::AppHeader(AppStore* store, QWidget* parent) : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("AppHeader"));
    auto* row = new QHBoxLayout(this);
    // The window's margin around it, but the gap of a card's parts above the column.
    row->setContentsMargins(metrics::windowMargin, metrics::windowMargin, metrics::windowMargin,
                            metrics::sectionSpacing);
    row->setSpacing(metrics::rowSpacing);

    auto* names = new QVBoxLayout;
    names->setSpacing(metrics::lineSpacing);
    names->setContentsMargins(0, 0, 0, 0);
    auto* name = makeLabel(QStringLiteral("Talonby"), 15, QFont::Bold, qcolor(palette::tbText), false, this);
    name->setObjectName(QStringLiteral("appName"));
    subtitle_ = makeLabel(subtitle(QString::fromStdString(store_->version())), 11, QFont::Normal,
                          qcolor(palette::tbSubtext), false, this);
    subtitle_->setObjectName(QStringLiteral("appSubtitle"));
    // The model line stands in the row beside the badge and takes the height the name and
    // subtitle give the row, never more, so the header keeps its height while the classifier
    // loads and nothing below moves when it goes. It has most of the row's free width to wrap in.
    modelLine_ = new ModelLine(this);
    modelLine_->setText(loadingText());
    modelLine_->setFont(uiFont(11));
    modelLine_->setTextFormat(Qt::PlainText);
    modelLine_->setWordWrap(true);
    setTextColour(modelLine_, qcolor(palette::tbWarn));
    modelLine_->setObjectName(QStringLiteral("modelLine"));
    modelLine_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    modelLine_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    names->addWidget(name);
    names->addWidget(subtitle_);
    row->addLayout(names);
    row->addStretch(1);
    row->addWidget(modelLine_, 4);
    row->addWidget(new OnDeviceBadge(this), 0, Qt::AlignVCenter);

    gear_ = new QPushButton(this);
    gear_->setObjectName(QStringLiteral("settingsButton"));
    styleButton(*gear_, {.radius = 4, .padding = {2, 2, 2, 2}});
    gear_->setIcon(symbolIcon(QStringLiteral("gearshape"), 14, qcolor(palette::tbSubtext)));
    gear_->setIconSize(QSize(14, 14));
    gear_->setToolTip(QStringLiteral("Settings"));
    gear_->setAccessibleName(QStringLiteral("Settings"));
    row->addWidget(gear_, 0, Qt::AlignVCenter);
    connect(gear_, &QPushButton::clicked, this, [this] { store_->setShowingSettings(true); });
    connect(store_, &AppStore::classifierReadyChanged, this, &AppHeader::refreshModelLine);
    refreshModelLine();
}

QString AppHeader::loadingText() { return QStringLiteral("Loading the bird classifier \u2014 sorting can start once it is ready."); }

void AppHeader::refreshModelLine() { modelLine_->setVisible(!store_->classifierReady()); }

void AppHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), qcolor(palette::tbBackground));
}

}  // namespace talonby::app
