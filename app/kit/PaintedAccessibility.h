#pragma once
// How the widgets that draw their own text, value or symbol present themselves to assistive
// technology (screen readers). Such a widget is a PaintedAccessible: static text is named by its
// whole text (not the part an elided line shows), a graphic by what its symbol means (never by
// the glyph), and a progress bar has its value in per cent (0...100). An accessible name set on
// one of them takes the place of the derived one. A button presented as a choice is a radio
// button whose checked state says whether it is the chosen option, and a slider can be read as the
// value the window shows for its position. Each painted widget installs the interfaces' factory in
// its constructor; the factory is installed once per process.
#include <QAccessible>
#include <QString>
#include <functional>
#include <optional>

class QAbstractButton;
class QAbstractSlider;
class QByteArray;
class QWidget;

namespace talonby::app {

// What a widget that paints its own content tells assistive technology. A QWidget subclass
// derives from it as well and calls installPaintedAccessibility() in its constructor.
class PaintedAccessible {
public:
    // StaticText, Graphic or ProgressBar.
    virtual QAccessible::Role paintedRole() const = 0;
    // Its name when no accessible name is set on it: the whole text, what the symbol means, or
    // what the bar measures.
    virtual QString paintedName() const = 0;
    // A progress bar's value in per cent (0...100); none for the rest.
    virtual std::optional<double> paintedPercent() const { return std::nullopt; }

protected:
    ~PaintedAccessible() = default;
};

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
// Whether a button presented as a choice is marked chosen.
bool isChosen(const QAbstractButton* button);
// Whether `name` is the dynamic property in which a button keeps whether it is chosen: a change of
// it reaches the button (and its event filters) as a QDynamicPropertyChangeEvent of that name.
bool isChosenProperty(const QByteArray& name);

// Has assistive technology read `slider` as the window shows its value, not as its position: its
// value is `value(position)` (its range the values at the slider's two ends) and the text of its
// value `text(position)`. A value set through assistive technology moves the slider to the
// position whose value is nearest. The values rise with the position.
void readSliderAs(QAbstractSlider* slider, std::function<double(int)> value, std::function<QString(int)> text);

// Tells assistive technology that `widget`'s name or value changed.
void announceNameChange(QWidget* widget);
void announceValueChange(QWidget* widget, double value);

}  // namespace talonby::app
