#pragma once
// Identifying a camera shot: which of its files are identified, how each is decoded and
// identified (stills at 640 pixels, clips by their sampled frames), and which result the shot
// keeps. Safe to call from several threads at once (the identification ahead of filing does);
// it keeps nothing between calls but the summed time of its stages.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Identification/BirdIdentifying.h"
#include "Identification/IdentifiedSpecies.h"
#include "Media/ImageDecoder.h"
#include "Media/PhotoMetadata.h"
#include "Models/Error.h"

namespace talonby {

class ShotClassifier {
public:
    // The result of identifying one file or one shot.
    struct Classification {
        IdentifiedSpecies species;
        PhotoMetadata metadata;
        // The shot's preview for the review page (a small JPEG made from a decode of a still of
        // the shot), when classifyShot was asked for one and the shot needs it; else empty.
        std::vector<std::uint8_t> preview;
    };

    explicit ShotClassifier(std::shared_ptr<BirdIdentifying> identifier);

    // Identifies one shot: its stills (its clips only when it has no still), one after the
    // other; the most confident result wins, ties going to the earlier file, with the metadata
    // of the first file that was identified. Fails with the last file's error, or the
    // unreadable-file error when `urls` is empty.
    // With `previewBelow`, a shot whose result's top confidence is below it (one bound for the
    // review page) and of whose files a browser shows none (ReviewPage::showsInBrowser) gets its
    // preview, encoded from the first of its stills that decoded (the leader's when it did), as
    // it was decoded for identification: no file is read again.
    Expected<Classification> classifyShot(const std::vector<std::filesystem::path>& urls,
                                          std::optional<PhotoLocation> assumedLocation,
                                          std::optional<double> previewBelow = std::nullopt) const;
    // One file: a clip by classifyVideo, a still decoded and identified; a file that cannot be
    // decoded fails with the unreadable-file error (or, when its image is too large to decode in
    // the memory decodes may take, the decoder's too-large error), a failed identification with
    // its own error.
    Expected<Classification> classify(const std::filesystem::path& url,
                                      std::optional<PhotoLocation> assumedLocation) const;
    // One clip: its sampled frames, the most confident frame winning.
    Expected<Classification> classifyVideo(const std::filesystem::path& url,
                                           std::optional<PhotoLocation> assumedLocation) const;
    // The context of one identification by the identifier's use of location and date.
    IdentificationContext context(const PhotoMetadata& metadata,
                                  std::optional<PhotoLocation> assumedLocation) const;
    // "The file couldn’t be opened." (file domain, fileReadUnknown).
    static Error unreadableFileError();

    BirdIdentifying& identifier() const { return *identifier_; }

    // Seconds spent decoding and identifying since the last reset, summed over every call.
    struct StageTimes {
        double decode = 0;
        double identify = 0;
    };
    StageTimes stageTimes() const;
    void resetStageTimes();

private:
    // `classify`, keeping a still's decoded image (with its orientation) in `keep` when it is
    // given and still empty, whether or not the identification succeeded.
    Expected<Classification> classifyFile(const std::filesystem::path& url,
                                          std::optional<PhotoLocation> assumedLocation,
                                          std::optional<ImageDecoder::OrientedImage>* keep) const;
    void addStageTimes(double decodeSeconds, double identifySeconds) const;

    std::shared_ptr<BirdIdentifying> identifier_;
    mutable std::mutex stageMutex_;
    mutable StageTimes stageTimes_;
};

}  // namespace talonby
