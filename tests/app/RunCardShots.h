#pragma once
// The run cards' states for the screenshot program: each card alone on the window's background,
// one PNG per state under `folder`. False when a state cannot be drawn or a file not written.
#include <QString>

namespace talonby::apptest {

bool shootRunCards(const QString& folder);

}  // namespace talonby::apptest
