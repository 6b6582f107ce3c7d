#pragma once
// A 1 px tbBorder line across its column, with `padding` px above and below.
#include <QWidget>

namespace talonby::app {

QWidget* makeDivider(int padding, QWidget* parent = nullptr);

}  // namespace talonby::app
