#pragma once
// The one dark palette of every screen: eight named, fully opaque sRGB colours. The values are
// exact decimal fractions of 1 (not rounded from 8-bit values); a view that wants a translucent
// variant applies its own opacity.
namespace talonby {

struct PaletteColour {
    double red = 0;
    double green = 0;
    double blue = 0;
    static constexpr double opacity = 1.0;

    constexpr bool operator==(const PaletteColour&) const = default;
};

namespace palette {

// The window's background, the header's band; darker inset panels inside a card.
inline constexpr PaletteColour tbBackground{0.059, 0.059, 0.059};
// The fill of every card and of the settings and credits sections.
inline constexpr PaletteColour tbCard{0.094, 0.094, 0.094};
// Outlines of cards, folder rows, text fields and the mode toggle; dividers.
inline constexpr PaletteColour tbBorder{0.165, 0.165, 0.165};
// Selection and the primary action.
inline constexpr PaletteColour tbAccent{0.784, 0.941, 0.376};
// Secondary text: card titles, hints, unselected labels, disabled chips.
inline constexpr PaletteColour tbSubtext{0.55, 0.55, 0.55};
// Warnings and cautions.
inline constexpr PaletteColour tbWarn{0.95, 0.75, 0.25};
// Errors and the stop action.
inline constexpr PaletteColour tbErr{0.9, 0.35, 0.35};
// Text and marks drawn on an accent-filled surface.
inline constexpr PaletteColour tbBlack{0.05, 0.05, 0.05};

}  // namespace palette
}  // namespace talonby
