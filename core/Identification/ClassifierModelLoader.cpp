// The stand-ins of `ClassifierModel::compile` and `load` in a program that loads the media module
// on first use: they reach the module's own through its classifier table
// (Identification/ClassifierModule.h).
#include <string>

#include "Identification/ClassifierModule.h"
#include "Media/MediaModule.h"

namespace talonby {
namespace fs = std::filesystem;

namespace {

const ClassifierFunctions* classifierFunctions() {
    static const ClassifierFunctions* const once = [] () -> const ClassifierFunctions* {
        using Entry = const ClassifierFunctions* (*)();
        auto entry = reinterpret_cast<Entry>(mediaModuleSymbol(classifierTableSymbol));
        return entry ? entry() : nullptr;
    }();
    return once;
}

Error unavailable() {
    std::string why = mediaModuleFailure();
    if (why.empty()) why = "the media module has no classifier";
    return Error::of(Error::Domain::classifier, ClassifierModel::loadFailed,
                     "The classifier could not be loaded: " + why + ".");
}

}  // namespace

Expected<fs::path> ClassifierModel::compile(const fs::path& source, const fs::path& parent) {
    const ClassifierFunctions* classifier = classifierFunctions();
    if (!classifier) return unavailable();
    return classifier->compile(source, parent);
}

Expected<std::unique_ptr<ClassifierModel>> ClassifierModel::load(const fs::path& compiled) {
    const ClassifierFunctions* classifier = classifierFunctions();
    if (!classifier) return unavailable();
    return classifier->load(compiled);
}

}  // namespace talonby
