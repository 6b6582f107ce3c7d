/*
 * Draws the destination as a monospaced tree, built as lists of coloured runs from the store's
 * mode, sink, date-subfolder option and selected species. lines composes the drawing from three
 * helpers: the path line, folder rows and the uncertain folder line. rebuild makes the number of
 * RunText widgets equal the number of lines, by deleting from the end or appending, then sets each
 * widget's runs. The column is hidden when lines returns nothing.
 */
#include "cards/PreviewCard.h"

#include <QVBoxLayout>

#include "store/AppStore.h"
#include "cards/CardNumbers.h"
#include "kit/Kit.h"

namespace talonby::app {

namespace {

using Line = QList<RunText::Run>;

QColor glyphGrey() { return qcolor(palette::tbGlyph); }

Line pathLine(const AppStore& store) {
    // The placeholder path shows while there is no sink. Trailing slashes are trimmed but a lone
    // "/" is kept, so "/Volumes/Birds//" becomes "/Volumes/Birds".
    QString path = QStringLiteral("/your/sink/folder");
    if (const auto& sink = store.sink()) {
        path = pathText(*sink);
        while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    }
    return {{path, qcolor(palette::tbSubtext)}};
}

// A folder row is three runs: grey branch glyphs, the name in the accent colour, and a grey slash.
Line folderRow(const QString& name, const QString& branch) {
    return {{branch, glyphGrey()}, {name, qcolor(palette::tbAccent)}, {QStringLiteral("/"), glyphGrey()}};
}

Line uncertainLine() {
    return {{QStringLiteral("  └─ "), glyphGrey()},
            {uiText(std::string(AppStore::uncertainFolderName)), qcolor(palette::tbSubtext)},
            {QStringLiteral("/"), qcolor(palette::tbText)}};
}

}  // namespace

PreviewCard::PreviewCard(AppStore* store, QWidget* parent)
    : TBCard(QStringLiteral("What Will Happen"), parent), store_(*store) {
    setObjectName(QStringLiteral("PreviewCard"));
    column_ = new QWidget;
    auto* layout = new QVBoxLayout(column_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(metrics::tableSpacing);
    addContent(column_);
    connect(&store_, &AppStore::appModeChanged, this, &PreviewCard::rebuild);
    connect(&store_, &AppStore::sinkChanged, this, &PreviewCard::rebuild);
    connect(&store_, &AppStore::optionsChanged, this, &PreviewCard::rebuild);
    connect(&store_, &AppStore::selectedSpeciesListChanged, this, &PreviewCard::rebuild);
    rebuild();
}

bool PreviewCard::hasContent(const AppStore& store) {
    return store.appMode() == AppMode::sort || !store.selectedSpeciesList().empty();
}

QList<QList<RunText::Run>> PreviewCard::lines(const AppStore& store) {
    // Find mode without a selected species returns an empty list, which rebuild turns into a
    // hidden column.
    if (!hasContent(store)) return {};
    const bool dated = store.options().dateSubfolders;
    QList<Line> out{pathLine(store)};
    if (store.appMode() == AppMode::sort) {
        // Sort mode uses fixed example names. The dated row sits only under the first species,
        // using a sample date.
        out.push_back(folderRow(QStringLiteral("Painted Stork"), QStringLiteral("  ├─ ")));
        if (dated) out.push_back(folderRow(QStringLiteral("2026-05-31"), QStringLiteral("  │   └─ ")));
        out.push_back(folderRow(QStringLiteral("Indian Roller"), QStringLiteral("  ├─ ")));
        out.push_back(uncertainLine());
        return out;
    }
    // The list is non-empty here, because hasContent returned true outside sort mode. An empty
    // targetFolderName falls back to the species' display name.
    const BirdSpecies& first = store.selectedSpeciesList().front();
    std::string folder = AppStore::targetFolderName(first);
    if (folder.empty()) folder = first.displayName();
    out.push_back(folderRow(uiText(folder), QStringLiteral("  └─ ")));
    if (dated) {
        out.push_back(folderRow(QStringLiteral("YYYY-MM-DD"), QStringLiteral("       └─ ")));
        out.push_back({{QStringLiteral("            └─ matched-photo.jpg"), glyphGrey()}});
    } else {
        out.push_back({{QStringLiteral("       └─ matched-photo.jpg"), glyphGrey()}});
    }
    return out;
}

void PreviewCard::rebuild() {
    const auto drawing = lines(store_);
    while (lines_.size() > drawing.size()) delete lines_.takeLast();
    while (lines_.size() < drawing.size()) {
        auto* t = new RunText(column_);
        t->setObjectName(QStringLiteral("previewLine"));
        t->setType({.size = 11, .mono = true});
        column_->layout()->addWidget(t);
        // A new line is shown at once, so it takes its room in the layout during this rebuild.
        t->show();
        lines_.push_back(t);
    }
    for (qsizetype i = 0; i < drawing.size(); ++i) lines_[i]->setRuns(drawing[i]);
    // An empty drawing hides the column, leaving only the card's title.
    column_->setVisible(!drawing.isEmpty());
}

}  // namespace talonby::app
