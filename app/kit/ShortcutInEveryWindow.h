#pragma once
// Qt delivers an application-wide shortcut only while a widget that holds its action is shown and
// no modal window blocks it: a command of the main window's menu is not reached while a
// window-modal sheet stands over that window.
class QAction;

namespace talonby::app {

// Makes `action`'s shortcut work from every window of the program, modal ones included, as it
// does from the window whose menu holds it: each window that becomes the active one takes the
// action (pop-ups aside, which would show it as an item). Lasts as long as the action.
void honourInEveryWindow(QAction& action);

}  // namespace talonby::app
