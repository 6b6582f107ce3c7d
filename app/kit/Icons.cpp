/*
 * Renders the app's one-colour SVG symbols from the resources into pixmaps, icons and labels.
 * symbolPixmap does the rendering: it draws the SVG into a transparent square sized for the pixel
 * ratio, then recolours every painted pixel. SymbolImage keeps the last rendering for widgets that
 * paint themselves, and SymbolIconEngine uses one behind a QIcon so each request gets its own size
 * and ratio. LabelSymbol, found or created by showSymbol, keeps a label's pixmap matched to the
 * label's pixel ratio. Every resource path is built by file(), which registers the resources on
 * its first call.
 */
#include "kit/Icons.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QIconEngine>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

// The resources live in a static library: register them once, before the first look-up.
static void registerAppResources() { Q_INIT_RESOURCE(app); }

namespace talonby::app {

namespace {

QString file(const QString& name) {
    // A function-local static is initialised once, so the resources are registered exactly once,
    // before the first path is built.
    static const bool registered = (registerAppResources(), true);
    (void)registered;
    return QStringLiteral(":/icons/%1.svg").arg(name);
}

// The icon engine behind symbolIcon: every pixmap is rendered from the SVG at the asked scale, and
// again only when the size or scale asked for changes.
class SymbolIconEngine : public QIconEngine {
public:
    SymbolIconEngine(const QString& name, int pixels, const QColor& colour)
        : name_(name), pixels_(pixels), colour_(colour) {}

    // The copy starts with an empty image_ and renders on its first use.
    QIconEngine* clone() const override { return new SymbolIconEngine(name_, pixels_, colour_); }
    QString key() const override { return QStringLiteral("talonby.symbol"); }
    bool isNull() override { return !hasSymbol(name_); }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {QSize(pixels_, pixels_)}; }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        // Square, and never larger than either the request or the icon's own size: asking 32x20 of
        // a 16-pixel icon gives 16x16, asking 12x20 gives 12x12.
        const int side = std::min({size.width(), size.height(), pixels_});
        return {side, side};
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        const int side = actualSize(size, mode, state).width();
        QPixmap pixmap = image_.pixmap(name_, side, colour_, scale);
        // Normal and Active show the colour as given; other modes pass through the style's
        // generated tint, and only while an application exists.
        if (mode != QIcon::Normal && mode != QIcon::Active && qApp) {
            QStyleOption option;
            option.palette = QApplication::palette();
            pixmap = QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
        }
        return pixmap;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        // The ratio comes from the device being painted, or is 1 when there is none.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap pm = scaledPixmap(rect.size(), mode, state, ratio);
        const QSizeF shown = pm.deviceIndependentSize();
        // The pixmap is centred in `rect` at its device-independent size: a 20x20 rect with a
        // 16-pixel icon leaves 2 pixels on each side.
        painter->drawPixmap(QPointF(rect.x() + (rect.width() - shown.width()) / 2.0,
                                    rect.y() + (rect.height() - shown.height()) / 2.0),
                            pm);
    }

private:
    QString name_;
    int pixels_;
    QColor colour_;
    // The last rendering: a button repaints its icon at the same size and ratio many times.
    SymbolImage image_;
};

// Keeps a label's symbol rendered for the label's current pixel ratio.
class LabelSymbol : public QObject {
public:
    LabelSymbol(QLabel* label, const QString& name, int pixels, const QColor& colour)
        : QObject(label), label_(label), name_(name), pixels_(pixels), colour_(colour) {
        label->installEventFilter(this);
        // Rendered at once, so the label has its symbol before its first paint.
        render();
    }

    void set(const QString& name, int pixels, const QColor& colour) {
        name_ = name;
        pixels_ = pixels;
        colour_ = colour;
        render();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != label_) return false;
        if (event->type() == QEvent::Paint) {
            // Before the label paints: a ratio that changed since the last rendering renders again.
            if (!qFuzzyCompare(label_->pixmap().devicePixelRatio(), label_->devicePixelRatioF())) render();
        } else if (changesPixelRatio(*event)) {
            // Ratio-change events only schedule a paint; the Paint branch above then re-renders if
            // the pixmap's ratio no longer matches.
            label_->update();
        }
        return false;
    }

private:
    void render() { label_->setPixmap(symbolPixmap(name_, pixels_, colour_, label_->devicePixelRatioF())); }

    QLabel* label_;
    QString name_;
    int pixels_;
    QColor colour_;
};

}  // namespace

bool hasSymbol(const QString& name) { return QFile::exists(file(name)); }

bool changesPixelRatio(const QEvent& event) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    // DevicePixelRatioChange exists only from Qt 6.6; ScreenChangeInternal is checked on every
    // version.
    if (event.type() == QEvent::DevicePixelRatioChange) return true;
#endif
    return event.type() == QEvent::ScreenChangeInternal;
}

QPixmap symbolPixmap(const QString& name, int pixels, const QColor& colour, qreal devicePixelRatio) {
    // For example, 16 pixels at ratio 1.5 gives 24 device pixels; the clamp keeps a zero or tiny
    // size to at least 1.
    const int side = qMax(1, qRound(pixels * devicePixelRatio));
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(file(name));
    if (renderer.isValid()) {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, side, side));
        // SourceIn keeps the SVG's alpha but replaces its colour, so whatever colours the file
        // uses, the result is `colour` with the file's smoothed edges.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), colour);
    }
    // With the ratio attached, the pixmap paints at `pixels` device-independent pixels.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon symbolIcon(const QString& name, int pixels, const QColor& colour) {
    return QIcon(new SymbolIconEngine(name, pixels, colour));
}

const QPixmap& SymbolImage::pixmap(const QString& name, int pixels, const QColor& colour, qreal devicePixelRatio) {
    // The key is the name, size, colour and ratio; the ratio is compared fuzzily, and a null
    // pixmap always renders.
    if (pixmap_.isNull() || name != name_ || pixels != pixels_ || colour != colour_ ||
        !qFuzzyCompare(pixmap_.devicePixelRatio(), devicePixelRatio)) {
        pixmap_ = symbolPixmap(name, pixels, colour, devicePixelRatio);
        name_ = name;
        pixels_ = pixels;
        colour_ = colour;
    }
    return pixmap_;
}

void showSymbol(QLabel* label, const QString& name, int pixels, const QColor& colour) {
    for (QObject* child : label->children()) {
        // An existing LabelSymbol is reused, so repeated calls do not stack filters on the label.
        if (auto* shown = dynamic_cast<LabelSymbol*>(child)) {
            shown->set(name, pixels, colour);
            return;
        }
    }
    new LabelSymbol(label, name, pixels, colour);
}

}  // namespace talonby::app
