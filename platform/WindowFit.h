#pragma once
// Keeps one top-level window, with its frame (the window manager's on X11, the decorations Qt
// draws on Wayland), within its screen's available area (windowPlacement::availableArea): the
// window's minimum is its own cut to that area; as the window is shown its size is cut to the
// area (before a dialog centres itself over its parent), and once it is shown, and whenever its
// frame comes or changes size (X11), it is moved and cut where it must be to lie there, frame
// included. A window maximised or full screen is left as it is. What the window shows scrolls
// where it is cut: that is the window's own to arrange.
#include <QMargins>
#include <QObject>
#include <QRect>
#include <QSize>

class QWidget;

namespace talonby::app {

class FrameEvents;

class WindowFit : public QObject {
    Q_OBJECT
public:
    // Fits `window` (a top-level widget, whose child the fit becomes) from now on; `minimum` is
    // the window's minimum on a screen with room for it.
    WindowFit(QWidget* window, QSize minimum);

    // The area the window, frame included, is fitted to.
    QRect available() const;
    // The frame the platform tells now (none on X11 until the window manager has framed the
    // window, none on Wayland until the window is shown).
    QMargins frame() const;

    // Called by the window once setVisible(true) has shown it: on Wayland its decorations have
    // come and the compositor has not yet asked for its size, so that, fitted now, the window
    // asks for one that lies on the screen, decorations included.
    void shown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Fits the window, frame included, whenever the frame the platform tells has changed.
    void fitToFrame();

    QWidget* window_;
    QSize minimum_;
    FrameEvents* frameEvents_;
    QMargins frame_;  // the frame the window was last fitted with
    static constexpr int maxRefits = 3;
    int refits_ = 0;  // fittings asked for with frame_; maxRefits once the window has fitted
};

}  // namespace talonby::app
