#pragma once
// How the widgets that draw their own text, value or symbol present themselves to assistive
// technology (screen readers). A RunText, a ConfidenceBadge and a sheet's ElidedText are static
// text named by their whole text (not the part an elided line shows); the ProgressBar is a
// progress bar whose value is its fraction in per cent (0...100); a SymbolView and a
// StatusSymbol are graphics named by what the symbol means, never by the glyph. An accessible
// name set on one of them takes the place of the derived one. A button presented as a choice is
// a radio button whose checked state says whether it is the chosen option. Each of these widgets
// installs the interfaces' factory in its constructor; the factory is installed once per process.
#include <QString>

class QAbstractButton;
class QWidget;

namespace talonby::app {

void installPaintedAccessibility();

// What the symbol `name` (an icon of the resources or a SymbolView's drawing) means, as a screen
// reader says it: "Paused" for "pause", "Selected" for "circle.fill". Empty for a name with no
// meaning given.
QString symbolMeaning(const QString& name);

// Presents `button` as one option of a single choice (the mode, the copy mode, a call level, a
// burst or region row): a checkable radio button, named by its accessible name or else its text,
// not chosen until setChosen says so. Called before its interface is first asked for.
void presentAsChoice(QAbstractButton* button);
// Marks a button presented as a choice chosen or not; tells assistive technology of a change.
void setChosen(QAbstractButton* button, bool chosen);

// Tells assistive technology that `widget`'s name or value changed.
void announceNameChange(QWidget* widget);
void announceValueChange(QWidget* widget, double value);

}  // namespace talonby::app
