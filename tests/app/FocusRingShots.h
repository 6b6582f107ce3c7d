#pragma once
// The screenshot program's pictures of the keyboard's focus ring on the window's controls: those
// that draw a frame (a field, an outlined button, a row) and those that are a text or a symbol
// alone ("Choose a region…", "Discard", the gear, the sheet's "✕" and "Use").
#include <QString>
#include <filesystem>

namespace talonby::apptest {

// Shows a window over `source` (photographs without a location, so the region offer shows) and
// `pausedSink` (a destination holding a paused run), puts the focus on each control as Tab would
// and renders the part of the window around it to `folder`/08-focus-<control>.png. False when a
// state cannot be reached or a file cannot be written.
bool shootFocusRings(const std::filesystem::path& source, const std::filesystem::path& pausedSink, const QString& folder);

}  // namespace talonby::apptest
