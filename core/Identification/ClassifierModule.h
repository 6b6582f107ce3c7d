#pragma once
// The classifier runtime's side of the media module (Media/MediaModule.h): `ClassifierModel`'s
// `compile` and `load` are built into the module with OpenCV. A program that links the module in
// calls them directly; one that loads it calls stand-ins (ClassifierModelLoader.cpp) that reach
// them through this table, which the module exports under `classifierTableSymbol` and the media
// module's loader looks up (mediaModuleSymbol) once it has found the module to be this build's.
// When the module cannot be loaded, the stand-ins fail as loading a classifier fails.
#include <filesystem>
#include <memory>

#include "Identification/ClassifierModel.h"
#include "Models/Error.h"

namespace talonby {

struct ClassifierFunctions {
    Expected<std::filesystem::path> (*compile)(const std::filesystem::path& source,
                                               const std::filesystem::path& parent) = nullptr;
    Expected<std::unique_ptr<ClassifierModel>> (*load)(const std::filesystem::path& compiled) = nullptr;
};

// The name under which the module exports `const ClassifierFunctions* f()`.
inline constexpr const char* classifierTableSymbol = "talonby_classifier_functions";

}  // namespace talonby
