#pragma once
// The "Options" card: what happens to the originals, renaming and date subfolders (sort mode
// only), and the call threshold, by one of the three named call levels or by the slider. Every
// control writes the store's options; nothing is kept here. The rows of the originals and of the
// call levels are read as radio buttons, the chosen one checked (none of the levels when the
// slider sits between them).
#include <QSlider>

#include <array>

#include "kit/TBCard.h"

class QLabel;

namespace talonby::app {

class AppStore;
class RowButton;

class OptionsCard : public TBCard {
    Q_OBJECT
public:
    explicit OptionsCard(AppStore* store, QWidget* parent = nullptr);

    // The match number of a gate: gate × 100 rounded half away from zero.
    static long long matchNumber(double gate);

    RowButton* keepRow() const { return keep_; }
    RowButton* deleteRow() const { return delete_; }
    QLabel* trashNote() const { return trashNote_; }
    RowButton* renameRow() const { return rename_; }
    RowButton* dateSubfoldersRow() const { return dateSubfolders_; }
    QWidget* sortOnlySection() const { return sortOnly_; }
    RowButton* levelRow(int index) const { return levels_[index]; }
    QLabel* cautionNote() const { return caution_; }
    QLabel* tuneHeader() const { return tuneHeader_; }
    QLabel* matchLabel() const { return match_; }
    QSlider* slider() const { return slider_; }

private:
    void refresh();

    AppStore* store_;
    RowButton* keep_;
    RowButton* delete_;
    QLabel* trashNote_;
    QWidget* sortOnly_;
    RowButton* rename_;
    RowButton* dateSubfolders_;
    std::array<RowButton*, 3> levels_{};
    QLabel* caution_;
    QLabel* tuneHeader_;
    QLabel* match_;
    QSlider* slider_;
};

}  // namespace talonby::app
