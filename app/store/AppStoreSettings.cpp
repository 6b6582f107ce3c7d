// The store's services to the settings sheet and the credits screen: the state of the
// classifier, the label count, the credits data, pasting review decisions and opening links.
#include <QString>
#include <QUrl>

#include "store/AppStore.h"
#include "platform/ClipboardText.h"
#include "Identification/BirdClassifierLabels.h"
#include "Identification/BirdIdentifierProvider.h"
#include "Identification/UnavailableBirdIdentifier.h"
#include "platform/LinkOpener.h"
#include "store/MainThreadPoster.h"

#include <QThreadPool>

namespace talonby::app {

// A missing bundled model outranks everything. While engine_ is not yet made the status reads
// loaded; once made, it reads unloadable only when the engine's identifier is an
// UnavailableBirdIdentifier.
AppStore::ModelStatus AppStore::modelStatus() const {
    if (!BirdIdentifierProvider::isModelBundled()) return ModelStatus::missing;
    if (!engine_) return ModelStatus::loaded;  // still being made
    if (dynamic_cast<const UnavailableBirdIdentifier*>(&engine_->identifier())) return ModelStatus::unloadable;
    return ModelStatus::loaded;
}

std::int64_t AppStore::speciesCount() { return BirdClassifierLabels::bundled().speciesCount(); }

const std::optional<Credits::Payload>& AppStore::credits() { return Credits::payload(); }

// The runInProgress and noDecisions results call done before this returns. A filed result calls
// done later, on the main thread, through the poster.
void AppStore::pasteReviewDecisions(const Path& destination, PasteDone done) {
    PasteResult result;
    if (jobState_ != JobState::idle || runLive_ || resumeAsked_) {
        result.kind = PasteResult::Kind::runInProgress;
        done(result);
        return;
    }
    // The system clipboard is made only when setClipboardText has not set one beforehand.
    if (!clipboardText_) clipboardText_ = std::make_shared<SystemClipboardText>();
    const QByteArray text = clipboardText_->plainText().toUtf8();
    auto parsed = ReviewDecisions::parseText(std::string_view(text.constData(), text.size()));
    // quoteLeftOpen is reported even when nothing parsed, so the caller can tell an unclosed quote
    // apart from an empty clipboard.
    result.quoteLeftOpen = parsed.quoteLeftOpen;
    if (parsed.decisions.empty()) {
        result.kind = PasteResult::Kind::noDecisions;
        done(result);
        return;
    }
    // The moves go after any earlier work on the destination's files, and no run starts until
    // they have ended.
    ++filingDecisions_;
    // filingDecisions_ counts pastes in flight. The change is published only when the count goes
    // from 0 to 1 here and from 1 to 0 below, so overlapping pastes give a single pair.
    if (filingDecisions_ == 1) publish(&AppStore::filingDecisionsChanged);
    auto poster = poster_;
    destinationWork_->start([this, poster, destination, decisions = std::move(parsed.decisions),
                             quoteLeftOpen = parsed.quoteLeftOpen, stop = pasteStop_, done = std::move(done)] {
        PasteResult filed;
        filed.kind = PasteResult::Kind::filed;
        filed.quoteLeftOpen = quoteLeftOpen;
        filed.outcome = ReviewDecisions::apply(decisions, destination, stop.get());
        // The count is lowered and done is called on the main thread. The poster drops this work
        // once it is invalidated, so this is not used after that.
        poster->post([this, filed = std::move(filed), done] {
            --filingDecisions_;
            if (filingDecisions_ == 0) publish(&AppStore::filingDecisionsChanged);
            done(filed);
        });
    });
}

bool AppStore::openLink(const std::string& address) {
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    if (address.empty() || !url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if ((scheme != "http" && scheme != "https") || url.host().isEmpty()) return false;
    // A desktop opener is made only when setLinkOpener has not set one.
    if (!linkOpener_) linkOpener_ = std::make_shared<DesktopLinkOpener>();
    linkOpener_->open(url);
    // True means the URL was handed to the opener, not that a browser opened it.
    return true;
}

void AppStore::setClipboardText(std::shared_ptr<ClipboardText> clipboard) { clipboardText_ = std::move(clipboard); }
void AppStore::setLinkOpener(std::shared_ptr<LinkOpener> opener) { linkOpener_ = std::move(opener); }

}  // namespace talonby::app
