#pragma once
// The settings sheet's content, shown in a modal dialog over the main window while the store's
// showingSettings is true: a header bar with a close button and a scrolling column of sections: on-device identification, reviewed decisions (paste and file), bursts,
// where you photograph (when the range table has regions) and credits, whose button opens the
// credits screen over the sheet. The sheet keeps nothing between openings: what it changes lives
// in the store (region, burst inheritance) or in the destination folder (filed decisions).
#include <QWidget>
#include <QList>
#include <QPointer>
#include <filesystem>
#include <optional>

#include "store/AppStore.h"
#include "Models/DomainTypes.h"

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace talonby::app {

class AppStore;
class CreditsView;
namespace sheet {
class ElidedText;
class RadioRow;
class SectionCard;
class TextButton;
}  // namespace sheet

class SettingsView : public QWidget {
    Q_OBJECT
public:
    // Fixed texts of the sheet.
    static const QString modelLoadedText;
    static const QString modelMissingText;
    static const QString modelUnloadableText;
    static const QString noDestinationText;
    static const QString nothingToFileText;
    static const QString runInProgressText;
    // Added to a paste's note when its text left a quote open.
    static const QString quoteLeftOpenText;

    SettingsView(AppStore* store, QWidget* parent = nullptr);
    ~SettingsView() override;

    // The minimum of the sheet's window, cut to its screen's available area (WindowFit), where the
    // column scrolls.
    static constexpr QSize windowMinimum{440, 360};

    // 480 wide; as high as the sections need, within 360 to 720 (cut to the screen's available
    // area when the sheet opens).
    QSize sizeHint() const override;
    // Closes the sheet: the dialog that shows this view, whose closing sets the store's
    // showingSettings to false.
    void dismiss();

    // The view's state; it starts from these values on every opening.
    bool showingCredits() const { return showingCredits_; }
    const QString& placeQuery() const { return placeQuery_; }
    const std::optional<QString>& placeNote() const { return placeNote_; }
    bool placeResolved() const { return placeResolved_; }
    const std::optional<QString>& applyNote() const { return applyNote_; }
    bool applyOK() const { return applyOK_; }

    // The credits screen while it is shown.
    CreditsView* creditsView() const;
    // The section cards in column order.
    QList<sheet::SectionCard*> sections() const;

    // The note of a paste that filed decisions (up to five sentences).
    static QString filedNote(const ReviewDecisions::Outcome& outcome);

Q_SIGNALS:
    // After a paste has replaced the note.
    void applyNoteChanged();
    // After a place lookup has set or removed the note.
    void placeNoteChanged();

private:
    QWidget* onDeviceSection();
    QWidget* creditsSection();
    void setShowingCredits(bool showing);

    // Reviewed decisions (SettingsViewReview.cpp).
    QWidget* reviewApply();
    void refreshReviewApply();
    // Files the clipboard's decisions off the main thread; the note follows when they end.
    void applyPastedDecisions(const std::filesystem::path& destination);
    void showPasteResult(const AppStore::PasteResult& result);
    void showApplyNote();

    // Bursts (SettingsViewBursts.cpp).
    QWidget* burstPicker();
    sheet::RadioRow* burstRow(BurstInheritance value, const QString& title, const QString& hint);
    void refreshBurstPicker();
    bool burstInheritanceIsExperimental() const;

    // Where you photograph (SettingsViewRegion.cpp).
    QWidget* regionPicker();
    sheet::RadioRow* regionRow(const std::optional<std::string>& id, const QString& label,
                               const std::optional<QString>& hint);
    QWidget* placeField();
    void refreshRegionPicker();
    void resolvePlace();
    void showPlaceNote();

    AppStore& store_;
    QWidget* header_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QPointer<CreditsView> credits_;

    bool showingCredits_ = false;
    QString placeQuery_;
    std::optional<QString> placeNote_;
    bool placeResolved_ = false;
    std::optional<QString> applyNote_;
    bool applyOK_ = false;

    // Reviewed decisions.
    QLabel* noDestination_ = nullptr;
    sheet::ElidedText* destinationPath_ = nullptr;
    sheet::TextButton* pasteButton_ = nullptr;
    QLabel* applyNoteLabel_ = nullptr;
    // Bursts.
    QList<QPair<BurstInheritance, sheet::RadioRow*>> burstRows_;
    QLabel* burstExplanation_ = nullptr;
    // Where you photograph.
    QList<QPair<std::optional<std::string>, sheet::RadioRow*>> regionRows_;
    QScrollArea* regionList_ = nullptr;
    QLineEdit* placeEdit_ = nullptr;
    sheet::TextButton* useButton_ = nullptr;
    QLabel* placeNoteLabel_ = nullptr;
    QLabel* regionExplanation_ = nullptr;
};

}  // namespace talonby::app
