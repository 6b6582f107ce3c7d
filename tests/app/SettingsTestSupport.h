#pragma once
// Helpers of the settings and credits tests: a link recorder, files in a folder, and widget
// look-ups and clicks.
#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringList>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include "store/AppStore.h"
#include "AppTestSupport.h"
#include "platform/LinkOpener.h"
#include "views/SheetParts.h"

namespace talonby::settingstest {

using apptest::Folder;
using apptest::StoreFixture;

class RecordingLinkOpener : public app::LinkOpener {
public:
    void open(const QUrl& url) override { opened.push_back(url); }
    std::vector<QUrl> opened;
};

// Writes `contents` to `root`/`relative`, making its folders.
inline void writeFile(const std::filesystem::path& root, std::string_view relative, std::string_view contents) {
    const auto path = root / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

// The names of the files directly in `folder`, sorted.
inline QStringList namesIn(const std::filesystem::path& folder) {
    QStringList out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.is_regular_file()) out << QString::fromStdString(e.path().filename().string());
    out.sort();
    return out;
}

template <class T = QWidget>
T* child(const QObject* parent, const QString& name) {
    return parent->findChild<T*>(name);
}

// The widget is shown on screen (itself and every parent up to its window).
inline bool shown(const QWidget* w) { return w && w->isVisibleTo(w->window()) && w->window()->isVisible(); }

// How far a sheet's scrolling column reaches below the bottom edge of `lastSection`, once
// `window` (shown at `size`) has laid it out taller than the sheet; -1 when it has not.
inline int columnBelowLastSection(QWidget& window, QSize size, const QString& scrollName, const QWidget* lastSection) {
    window.resize(size);
    window.show();
    auto* scroll = window.findChild<QScrollArea*>(scrollName);
    if (!QTest::qWaitForWindowExposed(&window) || !scroll ||
        !QTest::qWaitFor([&] { return scroll->verticalScrollBar()->maximum() > 0; }, 30000))
        return -1;
    return scroll->widget()->height() - (lastSection->geometry().bottom() + 1);
}

// A click near the right end of the button: on a row, the blank space after its texts.
inline void click(QAbstractButton* button) {
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(button->width() - 2, button->height() / 2));
}

}  // namespace talonby::settingstest
