#pragma once
// The window's one kit: its colours, its type, its metrics and the small parts every card and
// sheet is made of (labels, dividers, the card's frame, the looks of buttons and fields, the
// focus ring). A card takes all of these from here and sets nothing of its own.
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QMargins>
#include <QString>

class QApplication;
class QLineEdit;
class QPainter;
class QPushButton;
class QRectF;

namespace talonby::app {

// A fully opaque sRGB colour of the palette. The values are exact decimal fractions of 1 (not
// rounded from 8-bit values); a view that wants a translucent variant applies its own opacity.
struct PaletteColour {
    double red = 0;
    double green = 0;
    double blue = 0;

    constexpr bool operator==(const PaletteColour&) const = default;
};

// The one dark palette of every screen.
namespace palette {

// The window's background, the header's band; darker inset panels inside a card.
inline constexpr PaletteColour tbBackground{0.059, 0.059, 0.059};
// The fill of every card and of the settings and credits sections.
inline constexpr PaletteColour tbCard{0.094, 0.094, 0.094};
// Outlines of cards, folder rows, text fields and the mode toggle; dividers.
inline constexpr PaletteColour tbBorder{0.165, 0.165, 0.165};
// Selection and the primary action.
inline constexpr PaletteColour tbAccent{0.784, 0.941, 0.376};
// Primary text and marks on the dark surfaces: names, values, row and sheet titles; the text
// colour of every control that is given none.
inline constexpr PaletteColour tbText{1.0, 1.0, 1.0};
// Secondary text: card titles, hints, unselected labels, disabled chips.
inline constexpr PaletteColour tbSubtext{0.55, 0.55, 0.55};
// Warnings and cautions.
inline constexpr PaletteColour tbWarn{0.95, 0.75, 0.25};
// Errors and the stop action.
inline constexpr PaletteColour tbErr{0.9, 0.35, 0.35};
// Text and marks drawn on an accent-filled surface.
inline constexpr PaletteColour tbBlack{0.05, 0.05, 0.05};
// The fill of text fields, folder fields, suggestion lists and the footer.
inline constexpr PaletteColour tbField{0.07, 0.07, 0.07};
// The band of a sheet's header bar.
inline constexpr PaletteColour tbBar{0.12, 0.12, 0.12};
// The tree's lines and folder glyphs in the preview.
inline constexpr PaletteColour tbGlyph{0.8, 0.8, 0.8};
// The empty track of a bar and the fill of a filled button that cannot be used now.
inline constexpr PaletteColour tbTrack{0.18, 0.18, 0.18};

}  // namespace palette

inline QColor qcolor(const PaletteColour& c, double opacity = 1.0) {
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(opacity));
}
// An opaque (or `opacity`) sRGB grey of `level`.
inline QColor grey(double level, double opacity = 1.0) {
    return QColor::fromRgbF(float(level), float(level), float(level), float(opacity));
}
// The colour `c` as a disabled control shows it: the same hue, fainter.
inline QColor disabledColour(const QColor& c) {
    QColor d = c;
    d.setAlphaF(c.alphaF() * 0.45f);
    return d;
}
// "rgba(r,g,b,a)" for style sheets.
inline QString css(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

// The spacing and rounding the cards and sheets share, in device-independent pixels.
namespace metrics {

// Edges.
inline constexpr int cardPadding = 14;   // inside a card's outline
inline constexpr int sheetPadding = 16;  // a sheet's bars and column
inline constexpr int windowMargin = 16;  // the main view's column, the ends of its header and footer
inline constexpr int insetPadding = 8;   // inside a panel set into a card or section, around a field's text
inline constexpr QMargins chipPadding{8, 4, 8, 4};  // a chip, a badge, a small outlined button

// Corners.
inline constexpr int cardRadius = 8;     // a card's corners
inline constexpr int controlRadius = 5;  // buttons, fields, badges, lists
inline constexpr int panelRadius = 6;    // a panel set into a card
inline constexpr int toggleRadius = 7;   // the mode toggle's outline and the footer's primary button

// Gaps between neighbours, widest first.
inline constexpr int cardGap = 12;         // between the cards of the main view's column
inline constexpr int sectionSpacing = 10;  // between the parts of a card (its title, its rows, its sections)
inline constexpr int rowSpacing = 8;       // between the controls of a row, the rows of a list or section
inline constexpr int itemSpacing = 6;      // between the options of a group, a symbol and its text
inline constexpr int badgeSpacing = 5;     // between a badge's symbol and its text, a field and its note
inline constexpr int textSpacing = 4;      // between a text and what it introduces (a heading and its list)
inline constexpr int tableSpacing = 3;     // between the lines of a table or tree drawn in text
inline constexpr int lineSpacing = 2;      // between the lines of one entry (a name and its detail)
inline constexpr int nameSpacing = 1;      // between a species' common and scientific names
inline constexpr int dividerPadding = 2;   // above and below a divider inside a card

}  // namespace metrics

// ---- Type ----------------------------------------------------------------------------------

// The size the kit's sizes are measured against: a text of this size is set in the desktop's own
// font size, and every other size scales with it (11 is 11/12 of it).
inline constexpr double bodySize = 12;

// The desktop's font (its fixed-pitch font when `mono`) in `weight`, at `size` on the kit's
// scale: in points, `size / bodySize` times the application font's point size, so the window
// follows the desktop's font size. A desktop font of 9 points on a 96 DPI screen gives a
// 12-pixel body text.
QFont uiFont(double size, QFont::Weight weight = QFont::Normal, bool mono = false);

// ---- Labels and rules ----------------------------------------------------------------------

// A plain-text label in the kit's font of `size` and `weight`, in `colour`; `wrap` lets it take
// as many lines as it needs.
QLabel* makeLabel(const QString& text, double size, QFont::Weight weight, const QColor& colour, bool wrap = false,
                  QWidget* parent = nullptr);
// Sets the colour `widget` draws its text in (a label's text, a button's title).
void setTextColour(QWidget* widget, const QColor& colour);
QColor textColour(const QWidget* widget);

// A 1-pixel tbBorder line across its column, with `padding` pixels above and below.
QWidget* makeDivider(int padding, QWidget* parent = nullptr);

// ---- Cards ---------------------------------------------------------------------------------

// The title of a card or section: `title` in capitals, 11 semibold, tbSubtext; `wrap` lets it
// take as many lines as it needs.
QLabel* makeCardTitle(const QString& title, bool wrap, QWidget* parent);
// Fills `rect` as a card: tbCard with the card's rounded corners and a 1-pixel tbBorder outline.
void paintCard(QPainter& painter, const QRectF& rect);

// ---- Buttons and fields --------------------------------------------------------------------

// How a push button looks: its title in `text` (invalid: the palette's) at `size` and
// `weight`, on `fill` inside `outline` (invalid: none) with corners of `radius`, padded. The
// `disabled…` colours are what it shows when it cannot be used (invalid: the same as enabled).
// `selected…` colours, when valid, are what it shows while its "selected" property is true.
struct ButtonLook {
    double size = 11;
    QFont::Weight weight = QFont::Normal;
    bool mono = false;
    QColor text{};
    QColor fill{};
    QColor outline{};
    int radius = metrics::controlRadius;
    QMargins padding{10, 5, 10, 5};
    QColor disabledText{};
    QColor disabledFill{};
    QColor disabledOutline{};
    QColor selectedText{};
    QColor selectedFill{};
    // Which corners are rounded: all, or only the left or the right ones (a segment of a row).
    enum class Corners { all, left, right } corners = Corners::all;
    bool alignLeft = false;
};

// Gives `button` its look, its font, the pointing cursor, the focus ring (corners of at least 3
// pixels; around the button when it has neither outline nor fill and too little padding for the
// ring inside it) and the push button's keys (pressOnReturn). Done once: states show through the
// disabled and selected rules of the look, and a change of the "selected" property shows after
// setSelected().
void styleButton(QPushButton& button, const ButtonLook& look);
// Sets `button`'s "selected" property and shows it in the look's selected colours.
void setSelected(QPushButton& button, bool selected);
// A button title shown literally (ampersands doubled so that none becomes a mnemonic).
QString literalTitle(const QString& title);

// Gives a one-line text field the look of the kit's inset fields: tbText on tbField inside
// a tbBorder outline with the control's corners, padded by `padding` (vertical, horizontal).
void styleField(QLineEdit& field, int paddingY, int paddingX);
// The style sheet that fills the widget named `objectName` with tbField (outlined when
// `outlined`), for a panel whose children are drawn on it.
QString insetPanelSheet(const QString& className, const QString& objectName, bool outlined);

// ---- Focus -----------------------------------------------------------------------------------

// Whether `widget` shows the keyboard-focus ring: it has the focus, and focus has moved by the
// keyboard in its window (a click alone shows no ring, as the desktop's own controls do).
bool showsFocusRing(const QWidget& widget);
// Draws the focus ring just inside `rect`: a 2-pixel accent outline with corners of `radius`, and
// inside it a 1-pixel line in the background colour that sets it off an accent fill.
void drawFocusRing(QPainter& painter, const QRectF& rect, qreal radius);
// How far outside a control that draws no frame of its own (a text or a symbol alone) its focus
// ring stands, so that the ring never crosses what it draws.
inline constexpr int focusRingGap = 3;
// Gives a style-sheet button (whose style draws no ring of its own) the focus ring, with corners of
// `radius`, over its own drawing.
void addFocusRing(QWidget* button, qreal radius);
// Gives `control`, which draws no frame of its own, the focus ring focusRingGap pixels around it
// (its corners `radius` plus the gap), drawn over its neighbours and following it as it moves,
// shows and hides. Returns the ring, which goes with the control.
QWidget* addFocusRingAround(QWidget* control, qreal radius);

// ---- The application -------------------------------------------------------------------------

// The application's look: the Fusion style with the kit's dark palette, whatever the desktop's
// theme.
void applyDarkAppearance(QApplication& app);

}  // namespace talonby::app
