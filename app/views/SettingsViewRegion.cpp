// The settings sheet's "Where you photograph" section: the region the user photographs in,
// picked from the range table's regions or found from a typed place name.
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "kit/ButtonKeys.h"
#include "store/AppStore.h"
#include "views/SettingsView.h"
#include "views/SheetParts.h"
#include "kit/SymbolView.h"
#include "kit/WheelToPage.h"

namespace talonby::app {

using namespace talonby::app::palette;

namespace {

// A tab or any Unicode space separator; line breaks are not counted, so trimHorizontal keeps them.
bool isHorizontalSpace(QChar c) { return c == '\t' || c.category() == QChar::Separator_Space; }

// `text` without spaces, tabs and other space separators at either end; line breaks stay.
QString trimHorizontal(const QString& text) {
    // For example, "  Kerala\t" gives "Kerala", and a text of only spaces gives an empty string,
    // which resolvePlace treats as no query.
    qsizetype begin = 0, end = text.size();
    while (begin < end && isHorizontalSpace(text[begin])) ++begin;
    while (end > begin && isHorizontalSpace(text[end - 1])) --end;
    return text.mid(begin, end - begin);
}

// The most the region list shows before it scrolls.
constexpr int regionListMaxHeight = 132;

// The outlined box of the place search.
class SearchBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(qcolor(tbBorder), 1));
        p.setBrush(Qt::NoBrush);
        // The half-pixel inset puts the 1-pixel outline on whole pixels inside the widget's rect.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), metrics::controlRadius,
                          metrics::controlRadius);
    }
};

}  // namespace

QWidget* SettingsView::regionPicker() {
    auto* box = new QWidget(this);
    box->setObjectName("regionPicker");
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(metrics::rowSpacing);
    // The rows stand the focus ring's gap in from the list's edges, which would clip the ring, and
    // the first row stands in line with them.
    auto* ownLocation = new QHBoxLayout;
    // This focusRingGap matches the list's left margin below, so the default row lines up with the
    // region rows.
    ownLocation->setContentsMargins(focusRingGap, 0, 0, 0);
    // The row with no id means no assumed region; the store receives nullopt when it is clicked.
    ownLocation->addWidget(regionRow(std::nullopt, "Use each photo's own location", QStringLiteral("\u2014 the default")));
    stack->addLayout(ownLocation);

    regionList_ = new QScrollArea(box);
    regionList_->setObjectName("regionList");
    regionList_->setWidgetResizable(true);
    regionList_->setFrameShape(QFrame::NoFrame);
    regionList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    regionList_->setFocusPolicy(Qt::NoFocus);  // its rows take the focus, and it scrolls to them
    auto* list = new QWidget(regionList_);
    list->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(list);
    // The list's content keeps focusRingGap on its top, left and bottom; the right margin is
    // itemSpacing.
    rows->setContentsMargins(focusRingGap, focusRingGap, metrics::itemSpacing, focusRingGap);
    rows->setSpacing(metrics::rowSpacing);
    if (const auto& table = AppStore::rangeTable()) {
        for (const auto& region : table->regions) {
            // A region with countries {"A", "B"} gets the hint "— A, B"; one with no countries
            // gets no hint.
            std::optional<QString> hint;
            if (!region.countries.empty()) {
                QStringList countries;
                for (const auto& c : region.countries) countries << QString::fromStdString(c);
                hint = QStringLiteral("\u2014 ") + countries.join(", ");
            }
            // Region rows are appended to regionRows_ after the default row, so the choice group
            // below holds the default row first, then the table's regions in order.
            rows->addWidget(regionRow(region.id, QString::fromStdString(region.name), hint));
        }
    }
    regionList_->setWidget(list);
    QList<QAbstractButton*> choices;
    for (const auto& [id, row] : regionRows_) choices << row;
    keyAsOneChoice(choices);
    QPalette listPalette = regionList_->palette();
    listPalette.setColor(QPalette::Window, qcolor(tbCard));
    listPalette.setColor(QPalette::Base, qcolor(tbCard));
    regionList_->setPalette(listPalette);
    // A short list is shown whole with no scrolling; a list whose hint is 300 is held at 132 and
    // scrolls.
    regionList_->setFixedHeight(std::min(list->sizeHint().height(), regionListMaxHeight));
    letWheelScrollPage(regionList_);
    stack->addWidget(regionList_);

    stack->addWidget(placeField());

    regionExplanation_ = makeLabel(QString(), 11, QFont::Normal, qcolor(tbSubtext), true, box);
    regionExplanation_->setObjectName("regionExplanation");
    regionExplanation_->setContentsMargins(0, metrics::lineSpacing, 0, 0);
    stack->addWidget(regionExplanation_);
    return box;
}

sheet::RadioRow* SettingsView::regionRow(const std::optional<std::string>& id, const QString& label,
                                         const std::optional<QString>& hint) {
    // A missing hint becomes an empty string, which makes RadioRow add a stretch in its place.
    auto* row = new sheet::RadioRow(label, hint.value_or(QString()), this);
    // The object name is built from the region id, or is "regionRow_default" for the row with no
    // id.
    row->setObjectName(id ? QString("regionRow_") + QString::fromStdString(*id) : QString("regionRow_default"));
    // As with the burst rows, a click only sets the store; the selected mark follows through
    // assumedRegionIDChanged.
    connect(row, &QAbstractButton::clicked, this, [this, id] { store_.setAssumedRegionID(id); });
    regionRows_.push_back({id, row});
    return row;
}

QWidget* SettingsView::placeField() {
    auto* field = new QWidget(this);
    field->setObjectName("placeField");
    auto* stack = new QVBoxLayout(field);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(metrics::badgeSpacing);

    auto* search = new SearchBox(field);
    auto* line = new QHBoxLayout(search);
    const int inset = metrics::insetPadding;
    line->setContentsMargins(inset, inset, inset, inset);
    line->setSpacing(metrics::rowSpacing);
    line->addWidget(new SymbolView("magnifyingglass", 10, qcolor(tbSubtext), search), 0, Qt::AlignVCenter);
    placeEdit_ = new QLineEdit(search);
    placeEdit_->setObjectName("placeEdit");
    placeEdit_->setAccessibleName(QStringLiteral("Place where you photograph"));
    placeEdit_->setFrame(false);
    placeEdit_->setFont(uiFont(11));
    placeEdit_->setPlaceholderText(QStringLiteral("or type a place \u2014 Kerala, Ladakh, Bangalore\u2026"));
    QPalette pal = placeEdit_->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, qcolor(tbText));
    pal.setColor(QPalette::PlaceholderText, qcolor(tbSubtext));
    placeEdit_->setPalette(pal);
    line->addWidget(placeEdit_, 1, Qt::AlignVCenter);
    useButton_ = new sheet::TextButton("Use", uiFont(11, QFont::Medium), qcolor(tbAccent), search);
    useButton_->setObjectName("useButton");
    // Hidden until the field holds text; the textChanged handler below shows it.
    useButton_->hide();
    line->addWidget(useButton_, 0, Qt::AlignVCenter);
    stack->addWidget(search);

    connect(placeEdit_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // placeQuery_ mirrors the field on every edit, so resolvePlace reads the latest text. Text
        // of only spaces still shows the Use button, and resolvePlace then trims it to empty.
        placeQuery_ = text;
        useButton_->setVisible(!placeQuery_.isEmpty());
    });
    connect(placeEdit_, &QLineEdit::returnPressed, this, &SettingsView::resolvePlace);
    connect(useButton_, &QAbstractButton::clicked, this, &SettingsView::resolvePlace);

    placeNoteLabel_ = makeLabel(QString(), 10.5, QFont::Normal, qcolor(tbWarn), true, field);
    placeNoteLabel_->setObjectName("placeNote");
    placeNoteLabel_->hide();
    stack->addWidget(placeNoteLabel_);
    return field;
}

void SettingsView::refreshRegionPicker() {
    // regionExplanation_ is null when no region card was built, and then so are the rows this
    // would update.
    if (!regionExplanation_) return;  // the section is not shown
    const auto& current = store_.assumedRegionID();
    // Optional comparison: nullopt matches only the default row, and an id matches only its own
    // region's row.
    for (auto& [id, row] : regionRows_) row->setSelected(id == current);
    if (!current) {
        // The species count is formatted with the user's locale.
        const QString count = QLocale().toString(static_cast<qlonglong>(AppStore::speciesCount()));
        regionExplanation_->setText(
            QString("The classifier knows %1 species worldwide. Naming your region makes it prefer the birds actually "
                    "recorded there \u2014 species from elsewhere are ranked lower, never ruled out.")
                .arg(count));
    } else {
        regionExplanation_->setText(QStringLiteral(
            "Species with no record in this region are ranked lower, never ruled out \u2014 a genuine vagrant can "
            "still win if the photo is convincing."));
    }
}

void SettingsView::resolvePlace() {
    const QString q = trimHorizontal(placeQuery_);
    // An empty query removes the note and hides it; placeResolved_ keeps its last value because
    // the hidden label does not show its colour.
    if (q.isEmpty()) {
        placeNote_.reset();
        showPlaceNote();
        Q_EMIT placeNoteChanged();
        return;
    }
    std::optional<PlaceGazetteer::Place> place;
    // With no gazetteer, place stays empty and the "Couldn't place" note is shown.
    if (const auto& gazetteer = AppStore::gazetteer()) place = gazetteer->match(q.toStdString());
    if (!place) {
        placeResolved_ = false;
        placeNote_ = QStringLiteral("Couldn't place \u201c%1\u201d. Try a state, country or major city.").arg(q);
        showPlaceNote();
        Q_EMIT placeNoteChanged();
        return;
    }
    // Setting the store's region re-selects the rows through assumedRegionIDChanged and
    // refreshRegionPicker.
    store_.setAssumedRegionID(place->regionID);
    placeResolved_ = true;
    // Falls back to the raw region id when the range table is missing or has no region with that
    // id.
    QString regionName = QString::fromStdString(place->regionID);
    if (const auto& table = AppStore::rangeTable())
        if (auto region = table->region(place->regionID)) regionName = QString::fromStdString(region->name);
    const QString name = QString::fromStdString(place->name);
    // A place named the same as its region gives "Using X."; a place P inside region R gives "P →
    // R.".
    placeNote_ = name == regionName ? QString("Using %1.").arg(regionName)
                                    : QString("%1 \u2192 %2.").arg(name, regionName);
    showPlaceNote();
    Q_EMIT placeNoteChanged();
}

void SettingsView::showPlaceNote() {
    // The label is hidden when there is no note. It uses the accent colour after a resolved place
    // and the warning colour after a failed lookup.
    placeNoteLabel_->setVisible(placeNote_.has_value());
    placeNoteLabel_->setText(placeNote_.value_or(QString()));
    setTextColour(placeNoteLabel_, qcolor(placeResolved_ ? tbAccent : tbWarn));
}

}  // namespace talonby::app
