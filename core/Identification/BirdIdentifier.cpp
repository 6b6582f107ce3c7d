#include "Identification/BirdIdentifier.h"

#include <algorithm>
#include <vector>

#include "Identification/BirdClassifierLabels.h"
#include "Identification/ClassifierModel.h"
#include "Util/ResourceBundle.h"

namespace talonby {
namespace fs = std::filesystem;

namespace {

Error identifierError(BirdIdentifierError::Kind kind, std::string text = {}) {
    return BirdIdentifierError{kind, std::move(text)}.toError();
}

// "[\"a\", \"b\"]" of at most the first five labels.
std::string firstFive(const std::vector<std::string>& sorted) {
    std::string out = "[";
    for (std::size_t i = 0; i < sorted.size() && i < 5; ++i) {
        if (i) out += ", ";
        out += "\"" + sorted[i] + "\"";
    }
    return out + "]";
}

}  // namespace

BirdIdentifier::BirdIdentifier(ConfidencePolicy policy, std::shared_ptr<const SpeciesPrior> prior,
                               std::unique_ptr<ClassifierModel> model)
    : policy_(policy), prior_(std::move(prior)), pattern_(model.get()) {
    idle_.push_back(std::move(model));
}

BirdIdentifier::~BirdIdentifier() = default;

Expected<std::unique_ptr<ClassifierModel>> BirdIdentifier::acquire() {
    {
        std::lock_guard lock(poolMutex_);
        if (!idle_.empty()) {
            auto network = std::move(idle_.back());
            idle_.pop_back();
            return network;
        }
    }
    return pattern_->clone();
}

void BirdIdentifier::release(std::unique_ptr<ClassifierModel> network) {
    std::lock_guard lock(poolMutex_);
    idle_.push_back(std::move(network));
}

const std::vector<std::string>& BirdIdentifier::classLabels() const { return pattern_->classLabels(); }

std::optional<fs::path> BirdIdentifier::bundledModelURL() {
    for (const char* ext : {ClassifierModel::compiledExtension, ClassifierModel::packageExtension,
                            ClassifierModel::modelExtension})
        if (auto url = ResourceBundle::url(resourceName, ext)) return url;
    return std::nullopt;
}

Expected<std::unique_ptr<BirdIdentifier>> BirdIdentifier::make(
    ConfidencePolicy policy, std::shared_ptr<const SpeciesPrior> prior,
    std::optional<fs::path> modelURL, const std::set<std::string>& lookupLabels) {
    std::optional<fs::path> location = modelURL ? modelURL : bundledModelURL();
    if (!location) return identifierError(BirdIdentifierError::Kind::modelNotFound);

    if (location->extension() != std::string(".") + ClassifierModel::compiledExtension) {
        auto compiled = compiledURL(*location);
        if (!compiled) return compiled.error();
        location = *compiled;
    }
    auto model = ClassifierModel::load(*location);
    if (!model) return model.error();

    const auto& labels = (*model)->classLabels();
    std::set<std::string> modelSet(labels.begin(), labels.end());
    if (modelSet != lookupLabels) {
        std::vector<std::string> modelOnly, lookupOnly;
        std::set_difference(modelSet.begin(), modelSet.end(), lookupLabels.begin(),
                            lookupLabels.end(), std::back_inserter(modelOnly));
        std::set_difference(lookupLabels.begin(), lookupLabels.end(), modelSet.begin(),
                            modelSet.end(), std::back_inserter(lookupOnly));
        std::string detail = "Model has " + std::to_string(modelSet.size()) + " labels, lookup has " +
                             std::to_string(lookupLabels.size()) + ". In model only: " +
                             firstFive(modelOnly) + ". In lookup only: " + firstFive(lookupOnly) + ".";
        return identifierError(BirdIdentifierError::Kind::labelSetMismatch, std::move(detail));
    }
    return std::unique_ptr<BirdIdentifier>(
        new BirdIdentifier(policy, std::move(prior), std::move(*model)));
}

Expected<std::unique_ptr<BirdIdentifier>> BirdIdentifier::make(
    ConfidencePolicy policy, std::shared_ptr<const SpeciesPrior> prior, std::optional<fs::path> modelURL) {
    std::set<std::string> lookup;
    for (const auto& [label, name] : BirdClassifierLabels::commonNames()) lookup.insert(label);
    return make(policy, std::move(prior), std::move(modelURL), lookup);
}

Expected<IdentifiedSpecies> BirdIdentifier::identify(const Image& image, std::uint32_t orientation,
                                                     std::optional<PhotoLocation> location) {
    return identify(image, orientation, IdentificationContext(location, std::nullopt));
}

Expected<IdentifiedSpecies> BirdIdentifier::identify(const Image& image, std::uint32_t orientation,
                                                     const IdentificationContext& context) {
    using Kind = BirdIdentifierError::Kind;
    if (image.width < 224 || image.height < 224) return identifierError(Kind::imageTooSmall);

    auto network = acquire();
    if (!network) return identifierError(Kind::identificationFailed, network.error().localizedDescription());
    auto scored = [&] {
        // Back to the pool however classify ends (the pattern network must never be lost).
        struct Back {
            BirdIdentifier& self;
            std::unique_ptr<ClassifierModel>& network;
            ~Back() { self.release(std::move(network)); }
        } back{*this, *network};
        return (*network)->classify(image, orientation);
    }();
    if (!scored) return identifierError(Kind::identificationFailed, scored.error().localizedDescription());
    if (scored->empty())
        return identifierError(Kind::identificationFailed, "The model returned no classifications.");

    std::vector<IdentifiedSpecies::Candidate> ranked = prior_->adjusted(*scored, context);
    if (ranked.empty())
        return identifierError(Kind::identificationFailed, "The species prior returned no candidates.");

    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.confidence > b.confidence; });
    std::size_t keep = static_cast<std::size_t>(std::max<std::int64_t>(1, policy_.topK));
    if (ranked.size() > keep) ranked.resize(keep);
    IdentifiedSpecies result;
    result.top = ranked.front();
    result.topK = std::move(ranked);
    return result;
}

}  // namespace talonby
