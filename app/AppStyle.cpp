/*
 * Sets the Fusion style and installs one dark palette built from the shared palette colours, so
 * every widget starts from the same dark roles whatever the desktop's theme.
 */
#include "AppStyle.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

#include "Style.h"

namespace talonby::app {

void applyDarkAppearance(QApplication& app) {
    // Fusion draws its controls from the palette, so the colours set below take effect on every
    // platform.
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p;
    const QColor background = qcolor(palette::tbBackground);
    const QColor card = qcolor(palette::tbCard);
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, grey(0.07));
    p.setColor(QPalette::AlternateBase, card);
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Button, card);
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::ToolTipBase, card);
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::Highlight, qcolor(palette::tbAccent));
    p.setColor(QPalette::HighlightedText, qcolor(palette::tbBlack));
    p.setColor(QPalette::Link, qcolor(palette::tbAccent));
    p.setColor(QPalette::PlaceholderText, qcolor(palette::tbSubtext));
    // Only these three text roles are overridden for the disabled group; the other disabled roles
    // keep the colours of a default-constructed QPalette.
    p.setColor(QPalette::Disabled, QPalette::Text, qcolor(palette::tbSubtext));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, qcolor(palette::tbSubtext));
    p.setColor(QPalette::Disabled, QPalette::WindowText, qcolor(palette::tbSubtext));
    app.setPalette(p);
}

}  // namespace talonby::app
