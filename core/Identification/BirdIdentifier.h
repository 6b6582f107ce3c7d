#pragma once
// The real identifier: the bundled classifier (run by OpenCV DNN), re-weighted by a species
// prior. Identifications may run on any number of threads at once: each runs on a network of
// its own (a network runs one image at a time), taken from a pool that grows to the number of
// threads identifying at the same time and keeps its networks for the next ones.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Identification/BirdIdentifying.h"
#include "Identification/SpeciesPrior.h"

namespace talonby {

class ClassifierModel;

class BirdIdentifier final : public BirdIdentifying {
public:
    // The name of the classifier resource, and the prefix and extension of its cache entries.
    static constexpr const char* resourceName = "BirdClassifier";

    // Loads the classifier at `modelURL` (absent: the one of the resource bundle), compiling a
    // package or model file through the cache, and checks its class labels against the keys of
    // BirdClassifierLabels::commonNames(). Fails with BirdIdentifierError (modelNotFound,
    // labelSetMismatch; see BirdIdentifierError::from) or with the platform's error.
    static Expected<std::unique_ptr<BirdIdentifier>> make(
        ConfidencePolicy policy, std::shared_ptr<const SpeciesPrior> prior,
        std::optional<std::filesystem::path> modelURL = std::nullopt);
    // The same, checking the class labels against `lookupLabels`.
    static Expected<std::unique_ptr<BirdIdentifier>> make(
        ConfidencePolicy policy, std::shared_ptr<const SpeciesPrior> prior,
        std::optional<std::filesystem::path> modelURL, const std::set<std::string>& lookupLabels);

    // The classifier of the resource bundle: BirdClassifier.onnxc, .onnxpkg or .onnx, the first
    // that exists.
    static std::optional<std::filesystem::path> bundledModelURL();

    // The compiled-classifier cache: the folder `talonby` in $XDG_CACHE_HOME (an absolute path),
    // else in ~/.cache; created when missing.
    static Expected<std::filesystem::path> cachesDirectory();
    // The cache entry "BirdClassifier-" + fingerprint + ".onnxc" of the package or model file at
    // `model`, compiled when it is not there yet (earlier entries are then removed).
    static Expected<std::filesystem::path> compiledURL(const std::filesystem::path& model);
    // 16 lower-case hexadecimal digits of the SHA-256 over the names and contents of the file, or
    // of every regular file below the folder, in path order.
    static Expected<std::string> contentFingerprint(const std::filesystem::path& location);

    ~BirdIdentifier() override;

    ConfidencePolicy policy() const override { return policy_; }
    bool usesLocation() const override { return prior_->usesLocation(); }
    bool usesDate() const override { return prior_->usesDate(); }

    // Fail only with BirdIdentifierError (as an Error).
    Expected<IdentifiedSpecies> identify(const Image& image, std::uint32_t orientation,
                                         std::optional<PhotoLocation> location) override;
    Expected<IdentifiedSpecies> identify(const Image& image, std::uint32_t orientation,
                                         const IdentificationContext& context) override;
    using BirdIdentifying::identify;

    // The classifier's class labels in output order.
    const std::vector<std::string>& classLabels() const;

private:
    BirdIdentifier(ConfidencePolicy policy, std::shared_ptr<const SpeciesPrior> prior,
                   std::unique_ptr<ClassifierModel> model);

    // A network from the pool, or a new one; back with `release`.
    Expected<std::unique_ptr<ClassifierModel>> acquire();
    void release(std::unique_ptr<ClassifierModel> network);

    ConfidencePolicy policy_;
    std::shared_ptr<const SpeciesPrior> prior_;
    // The first network, the pattern of the others (cloning only reads what never changes). It
    // is in the pool like every other network, which owns it for the identifier's lifetime.
    const ClassifierModel* pattern_;
    std::mutex poolMutex_;
    std::vector<std::unique_ptr<ClassifierModel>> idle_;  // networks not running
};

}  // namespace talonby
