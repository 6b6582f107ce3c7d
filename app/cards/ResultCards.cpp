/*
 * Builds the two finished-run cards and the parts they share. Each card connects to its own
 * result-changed signal on the store and calls rebuild() once at construction; rebuild() takes the
 * store's result, or a value-initialised one when the store holds none, together with the store's
 * result sink, and passes both to draw(). draw() clears the card and adds every row again in a
 * fixed order: the count rows, the optional notes, the warnings, the stop rows, a summary line and
 * finally the reveal button. The unshown-folder note is built hidden under the button and is shown
 * only when the store's reveal callback reports that no file manager showed the folder.
 */
#include "cards/ResultCards.h"

#include <QFile>
#include <QPointer>
#include <QVBoxLayout>

#include "store/AppStore.h"
#include "store/FolderPaths.h"
#include "cards/CardNumbers.h"
#include "kit/FocusInView.h"
#include "kit/Kit.h"
#include "kit/RunText.h"

namespace talonby::app {

namespace {

// The base row that every result line goes through: size-12 text in the given palette colour, all
// under the one object name "resultRow".
RunText* resultRow(const QString& line, const PaletteColour& c) {
    auto* row = new RunText(line, qcolor(c));
    row->setObjectName(QStringLiteral("resultRow"));
    row->setType({.size = 12});
    return row;
}

// A row led by a glyph ("✓", "?"): drawn with it, read by its words alone.
RunText* resultRow(const QString& glyph, const QString& words, const PaletteColour& c) {
    RunText* row = resultRow(glyph + QLatin1Char(' ') + words, c);
    row->setAccessibleName(words);
    return row;
}

// The store's uncertain-folder constant as display text, used by the sort card's "moved to" row.
QString uncertainName() { return uiText(std::string(AppStore::uncertainFolderName)); }

// Both cards share this text, and each caller adds the row only when the count is above zero.
QString lowConfidenceRow(std::int64_t n) {
    return count(n) + QStringLiteral(" photos had no confirmed call — accept probable calls?");
}

// The rows that say why a run stopped early; none for a run that completed.
void addStopRows(TBCard& card, const std::optional<std::filesystem::path>& destination, bool stopped, const StopReason& reason,
                 std::int64_t processed, std::int64_t total) {
    // A completed run gets no rows, whatever its stop reason holds.
    if (!stopped) return;
    // A full disk gets two rows and then returns, so the generic stop row is not added as well.
    // For example, with processed 120, total 500 and a destination whose last component is Birds,
    // the first row reads "Stopped at photo 120 of 500 — Birds is full", with the numbers as
    // count() renders them.
    if (reason.kind == StopReason::Kind::diskFull) {
        card.addContent(resultRow(QStringLiteral("Stopped at photo ") + count(processed) + QStringLiteral(" of ") +
                                      count(total) + QStringLiteral(" — ") + results::sinkName(destination) +
                                      QStringLiteral(" is full"),
                                  palette::tbErr));
        card.addContent(resultRow(
            QStringLiteral("Free some space and resume — the rest are untouched in your source folder"),
            palette::tbSubtext));
        return;
    }
    // Any other stop reason gives this single warning row, e.g. "Stopped at 120/500 — results
    // saved".
    card.addContent(resultRow(QStringLiteral("Stopped at ") + count(processed) + QLatin1Char('/') + count(total) +
                                  QStringLiteral(" — results saved"),
                              palette::tbWarn));
}

void addWarnings(TBCard& card, const std::vector<std::string>& warnings) {
    // An empty list adds nothing. WarningRows limits itself to three rows, so the list is passed
    // in whole.
    if (!warnings.empty()) card.addContent(new WarningRows(warnings));
}

void addReveal(TBCard& card, AppStore& store, const std::optional<std::filesystem::path>& destination) {
    // Without a destination neither the button nor the note is built.
    if (destination) {
        auto* button = new RevealButton(store, *destination);
        card.addContent(button);
        // A fixed-size widget in a box layout is centred in its cell by default, so this keeps the
        // button at the card's left edge.
        card.contentLayout()->setAlignment(button, Qt::AlignLeft);
        auto* note = new UnshownFolderNote(*destination);
        // The note is added right after the button so that it sits under it, and it takes no space
        // until folderUnshown fires.
        note->hide();
        card.addContent(note);
        // Shown below the fold, the note comes into view.
        QObject::connect(button, &RevealButton::folderUnshown, note, [note] {
            note->show();
            revealAsLaidOut(note, metrics::windowMargin);
        });
    }
}

}  // namespace

namespace results {

QString sinkName(const std::optional<std::filesystem::path>& destination) {
    // With no destination, or with an empty last component, the name falls back to "The
    // destination". For "/photos/Birds" the name is "Birds".
    const QString name = destination ? QString::fromStdString(lastComponent(*destination)) : QString();
    return name.isEmpty() ? QStringLiteral("The destination") : name;
}

}  // namespace results

WarningRows::WarningRows(const std::vector<std::string>& warnings, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("warningRows"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(metrics::lineSpacing);
    // At most three warnings get rows of their own. With five warnings, three rows are shown and
    // then a "+ 2 more" row, whose accessible name is just "2 more" because "+" goes in as the
    // glyph.
    const std::size_t shown = std::min<std::size_t>(warnings.size(), 3);
    for (std::size_t i = 0; i < shown; ++i) layout->addWidget(resultRow(uiText(warnings[i]), palette::tbWarn));
    if (warnings.size() > 3)
        layout->addWidget(resultRow(QStringLiteral("+"), count(static_cast<std::int64_t>(warnings.size() - 3)) +
                                                              QStringLiteral(" more"),
                                    palette::tbSubtext));
}

RevealButton::RevealButton(AppStore& store, std::filesystem::path folder, QWidget* parent)
    : QPushButton(parent), folder_(std::move(folder)) {
    setObjectName(QStringLiteral("revealButton"));
    setText(literalTitle(store.revealButtonTitle()));
    styleButton(*this, {.weight = QFont::DemiBold, .text = qcolor(palette::tbBlack), .fill = qcolor(palette::tbAccent)});
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The store's callback captures the button through a QPointer. If the button has been deleted
    // by the time the store calls back, for example because draw() cleared the card, the pointer
    // is null and nothing is emitted.
    connect(this, &QPushButton::clicked, this, [&store, this] {
        store.revealInFileManager(folder_, [button = QPointer<RevealButton>(this)] {
            if (button) Q_EMIT button->folderUnshown();
        });
    });
}

QString UnshownFolderNote::sentence() {
    return QStringLiteral("No file manager could show this folder. You will find it here:");
}

UnshownFolderNote::UnshownFolderNote(const std::filesystem::path& folder, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("unshownFolderNote"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(metrics::textSpacing);
    auto* line = new RunText(sentence(), qcolor(palette::tbWarn));
    line->setType({.size = 12});
    layout->addWidget(line);
    // decodeName turns the path's native bytes into a QString using the local file-name encoding.
    path_ = new QLineEdit(QFile::decodeName(QByteArray::fromStdString(folder.native())), this);
    path_->setObjectName(QStringLiteral("unshownFolderPath"));
    path_->setAccessibleName(QStringLiteral("Folder location"));
    // The field is read-only but still selectable, so the path can be copied without being edited.
    // Putting the cursor at 0 shows the start of a long path rather than its end.
    path_->setReadOnly(true);
    path_->setFont(uiFont(11, QFont::Normal, true));
    path_->setCursorPosition(0);
    styleField(*path_, 3, 6);
    layout->addWidget(path_);
}

// store must not be null, because it is dereferenced here. The first rebuild() fills the card
// before any signal arrives.
SortResultCard::SortResultCard(AppStore* store, QWidget* parent) : TBCard(QString(), parent), store_(*store) {
    setObjectName(QStringLiteral("SortResultCard"));
    connect(&store_, &AppStore::sortResultChanged, this, &SortResultCard::rebuild);
    rebuild();
}

void SortResultCard::rebuild() {
    // With no result in the store, the card draws the defaults of SortResult instead of staying
    // empty.
    draw(store_.sortResult().value_or(SortResult{}), store_.resultSink());
}

void SortResultCard::draw(const SortResult& r, const std::optional<std::filesystem::path>& destination) {
    clearContent();
    setTitle(r.stopped ? QStringLiteral("Stopped") : QStringLiteral("Done!"));
    addContent(resultRow(QStringLiteral("✓"), count(r.sorted) + QStringLiteral(" photos sorted into bird folders"),
                         palette::tbAccent));
    // This row is added only when some sorted photos were promoted, and it comes straight after
    // the sorted count that it qualifies.
    if (r.burstPromoted > 0)
        addContent(resultRow(QStringLiteral("↳"), count(r.burstPromoted) +
                                 QStringLiteral(" of those came from their burst, not their own confidence"),
                             palette::tbSubtext));
    addContent(resultRow(QStringLiteral("?"), count(r.unidentified) + QStringLiteral(" moved to ") +
                             uncertainName() + QLatin1Char('/'),
                         palette::tbSubtext));
    if (r.lowConfidence > 0) addContent(resultRow(lowConfidenceRow(r.lowConfidence), palette::tbWarn));
    if (r.errors > 0) addContent(resultRow(QStringLiteral("✗"), count(r.errors) + QStringLiteral(" errors"), palette::tbErr));
    addWarnings(*this, r.warnings);
    addStopRows(*this, destination, r.stopped, r.stopReason, r.processed, r.total);
    // The species count is the number of keys in perSpecies, e.g. three folders give "3 species ·
    // " followed by the time label.
    addContent(resultRow(count(static_cast<std::int64_t>(r.perSpecies.size())) + QStringLiteral(" species · ") +
                             timeLabel(r.elapsedSeconds),
                         palette::tbSubtext));
    addReveal(*this, store_, destination);
}

FindResultCard::FindResultCard(AppStore* store, QWidget* parent) : TBCard(QString(), parent), store_(*store) {
    setObjectName(QStringLiteral("FindResultCard"));
    connect(&store_, &AppStore::findResultChanged, this, &FindResultCard::rebuild);
    rebuild();
}

void FindResultCard::rebuild() {
    draw(store_.findResult().value_or(FindResult{}), store_.resultSink());
}

void FindResultCard::draw(const FindResult& r, const std::optional<std::filesystem::path>& destination) {
    clearContent();
    setTitle(r.stopped ? QStringLiteral("Stopped") : QStringLiteral("Done!"));
    addContent(resultRow(QStringLiteral("✓"), count(r.matched) + QStringLiteral(" photos matched and copied"),
                         palette::tbAccent));
    // This count is derived from two fields, e.g. 200 scanned and 15 matched give "185 scanned, no
    // match".
    addContent(resultRow(QStringLiteral("~"), count(r.scanned - r.matched) + QStringLiteral(" scanned, no match"),
                         palette::tbSubtext));
    if (r.lowConfidence > 0) addContent(resultRow(lowConfidenceRow(r.lowConfidence), palette::tbWarn));
    if (r.errors > 0) addContent(resultRow(QStringLiteral("✗"), count(r.errors) + QStringLiteral(" errors"), palette::tbErr));
    addWarnings(*this, r.warnings);
    addStopRows(*this, destination, r.stopped, r.stopReason, r.processed, r.total);
    // The search card has no species count, so its summary line shows only the elapsed time.
    addContent(resultRow(timeLabel(r.elapsedSeconds), palette::tbSubtext));
    addReveal(*this, store_, destination);
}

}  // namespace talonby::app
