// The window's symbols: every one is an SVG of the resources, rendered for the pixel ratio it is
// shown at. The program runs on two offscreen screens side by side, the second at a ratio of 1.5,
// so a shown symbol can be moved from one ratio to the other.
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "kit/Icons.h"
#include "PatientWaits.h"
#include "kit/StatusSymbol.h"
#include "kit/SymbolView.h"

using namespace talonby::app;

namespace {

// The pixels of `image` that the symbol covers, or -1 when a fully covered one is not in `colour`.
int coveredPixels(const QImage& image, const QColor& colour) {
    int covered = 0;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb pixel = argb.pixel(x, y);
            if (qAlpha(pixel) == 0) continue;
            ++covered;
            if (qAlpha(pixel) == 255 && QColor(pixel).rgb() != colour.rgb()) return -1;
        }
    }
    return covered;
}

// What a symbol widget shows: its SVG rendered at `ratio` for the side of the widget, at its origin.
QImage expectedLook(const QWidget& widget, const QString& name, const QColor& colour, qreal ratio) {
    QPixmap canvas(qRound(widget.width() * ratio), qRound(widget.height() * ratio));
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.drawPixmap(QPointF(0, 0), symbolPixmap(name, std::min(widget.width(), widget.height()), colour, ratio));
    painter.end();
    return canvas.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// What `widget` paints, on a transparent canvas at the widget's own pixel ratio.
QImage looks(QWidget& widget) {
    const qreal ratio = widget.devicePixelRatioF();
    QPixmap canvas(qRound(widget.width() * ratio), qRound(widget.height() * ratio));
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(Qt::transparent);
    widget.render(&canvas, QPoint(), QRegion(), QWidget::DrawChildren);
    return canvas.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

class IconsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aSymbolIsRenderedForTheAskedRatio_data() {
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<int>("devicePixels");
        QTest::newRow("1") << 1.0 << 13;
        QTest::newRow("1.5") << 1.5 << 20;  // 19.5 device pixels round up
        QTest::newRow("2") << 2.0 << 26;
    }

    void aSymbolIsRenderedForTheAskedRatio() {
        QFETCH(qreal, ratio);
        QFETCH(int, devicePixels);
        const QColor colour(0xc5, 0xe8, 0x5a);
        const QPixmap pixmap = symbolPixmap(QStringLiteral("gearshape"), 13, colour, ratio);
        QCOMPARE(pixmap.devicePixelRatio(), ratio);
        QCOMPARE(pixmap.size(), QSize(devicePixels, devicePixels));
        QVERIFY(coveredPixels(pixmap.toImage(), colour) > devicePixels * devicePixels / 8);

        // A button's icon is the same rendering, made for the ratio the button asks for.
        const QPixmap fromIcon = symbolIcon(QStringLiteral("gearshape"), 13, colour).pixmap(QSize(13, 13), ratio);
        QCOMPARE(fromIcon.devicePixelRatio(), ratio);
        QCOMPARE(fromIcon.toImage(), pixmap.toImage());
    }

    // Each state a symbol widget can show is its own SVG: drawn, in its colour, and unlike the others.
    void eachSymbolStateDrawsItsOwnSvg() {
        const QColor colour(0xc5, 0xe8, 0x5a);
        QWidget host;
        host.setScreen(QGuiApplication::screens().at(0));
        QList<QWidget*> shown;
        const QStringList names{"circle", "circle.fill", "cpu", "lock.shield", "heart", "magnifyingglass",
                                "list.bullet.rectangle", "photo.on.rectangle.angled", "shippingbox",
                                "exclamationmark.triangle"};
        for (const QString& name : names) {
            auto* view = new SymbolView(name, 13, colour, &host);
            view->resize(view->sizeHint());
            shown << view;
        }
        shown << new StatusSymbol(StatusSymbol::Symbol::checkmarkCircle, colour, 12, &host)
              << new StatusSymbol(StatusSymbol::Symbol::exclamationmarkTriangle, colour, 12, &host);
        QList<QImage> drawn;
        for (QWidget* widget : shown) {
            const QString name = widget->inherits("talonby::app::SymbolView") ? static_cast<SymbolView*>(widget)->name()
                                                                               : static_cast<StatusSymbol*>(widget)->symbolName();
            QVERIFY2(hasSymbol(name), qPrintable(name));
            const QImage image = looks(*widget);
            QVERIFY2(coveredPixels(image, colour) > image.width() * image.height() / 10, qPrintable(name));
            QVERIFY2(image == expectedLook(*widget, name, colour, 1.0), qPrintable(name));
            for (int i = 0; i < drawn.size(); ++i)
                QVERIFY2(image != drawn.at(i), qPrintable(name + " looks like the symbol before it at " + QString::number(i)));
            drawn << image;
        }

        // A view switched to another symbol draws that one.
        auto* radio = static_cast<SymbolView*>(shown.at(0));
        radio->setSymbol(QStringLiteral("circle.fill"), colour);
        QCOMPARE(looks(*radio), drawn.at(1));
    }

    // A shown symbol follows its window to a screen of another pixel ratio and is rendered afresh there.
    void shownSymbolsFollowTheScreensRatio() {
        const QList<QScreen*> screens = QGuiApplication::screens();
        QCOMPARE(screens.size(), 2);
        QCOMPARE(screens.at(0)->devicePixelRatio(), 1.0);
        QCOMPARE(screens.at(1)->devicePixelRatio(), 1.5);

        const QColor colour(Qt::white);
        QWidget window;
        window.setScreen(screens.at(0));
        window.resize(120, 40);
        auto* view = new SymbolView(QStringLiteral("lock.shield"), 13, colour, &window);
        view->resize(view->sizeHint());
        auto* status = new StatusSymbol(StatusSymbol::Symbol::checkmarkCircle, colour, 12, &window);
        status->move(30, 0);
        auto* label = new QLabel(&window);
        label->move(60, 0);
        showSymbol(label, QStringLiteral("pause"), 13, colour);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        for (const qreal ratio : {1.0, 1.5, 1.0}) {
            window.setScreen(screens.at(ratio == 1.0 ? 0 : 1));
            QTRY_COMPARE(window.devicePixelRatioF(), ratio);
            QTRY_COMPARE(label->pixmap().devicePixelRatio(), ratio);
            QCOMPARE(label->pixmap().toImage(), symbolPixmap(QStringLiteral("pause"), 13, colour, ratio).toImage());
            QCOMPARE(looks(*view), expectedLook(*view, view->name(), colour, ratio));
            QCOMPARE(looks(*status), expectedLook(*status, status->symbolName(), colour, ratio));
        }
    }
};

int main(int argc, char** argv) {
    // Two offscreen screens side by side; the second one at a pixel ratio of 1.5.
    QTemporaryDir folder;
    const QString config = folder.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return 1;
    file.write(R"({"screens": [{"name": "one", "x": 0, "y": 0, "width": 800, "height": 600},
                               {"name": "two", "x": 800, "y": 0, "width": 800, "height": 600}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + config.toUtf8());
    qputenv("QT_SCREEN_SCALE_FACTORS", "one=1;two=1.5");
    QApplication app(argc, argv);
    IconsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_icons.moc"
