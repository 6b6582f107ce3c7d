/*
 * Renders SVG symbols from the application's resources as single-colour pixmaps or icons. The
 * resource file is registered lazily, on the first path look-up.
 */
#include "Icons.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

// The resources live in a static library: register them once, before the first look-up.
static void registerAppResources() { Q_INIT_RESOURCE(app); }

namespace talonby::app {

namespace {
QString file(const QString& name) {
    // The function-local static runs registerAppResources exactly once, on the first call to file,
    // so every resource path is built after registration.
    static const bool registered = (registerAppResources(), true);
    (void)registered;
    return QStringLiteral(":/icons/%1.svg").arg(name);
}
}  // namespace

bool hasSymbol(const QString& name) { return QFile::exists(file(name)); }

QPixmap symbolPixmap(const QString& name, int pixels, const QColor& colour, qreal devicePixelRatio) {
    // Side length in device pixels: 16 px at ratio 2.0 gives a 32-pixel bitmap. qMax keeps the
    // side at least 1 for a zero or tiny size.
    const int side = qMax(1, qRound(pixels * devicePixelRatio));
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(file(name));
    // An unknown or unreadable file leaves the pixmap fully transparent.
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, side, side));
        // SourceIn keeps the rendered alpha and replaces every colour, so the SVG's own colours
        // are replaced by `colour`.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), colour);
    }
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon symbolIcon(const QString& name, int pixels, const QColor& colour) {
    // Uses the default device pixel ratio of 2.0.
    return QIcon(symbolPixmap(name, pixels, colour));
}

}  // namespace talonby::app
