#pragma once
// The classifier runtime: an ONNX image classifier run by OpenCV DNN.
//
// The classifier comes in three forms, each named "BirdClassifier" with its own extension:
//   .onnxc    a compiled folder, ready to load: model.onnx, labels.txt (one label per output, in
//             output order) and manifest.json (input name and size, output name, channel order,
//             scale and mean), all written by `compile`;
//   .onnxpkg  a package folder: model.onnx, labels.txt and optionally input.json ({"channelOrder":
//             "RGB" or "BGR", "scale": number, "mean": [three numbers in the model's channel order],
//             and "width"/"height" for a model whose input size is not fixed});
//   .onnx     a single model file whose class labels are its metadata property "classLabels", one
//             per line in output order (a model without it has no labels); pixels raw RGB 0..255.
// In every form an output labelled "background" is not a class. The input size is read from the
// model's image input, [1, 3, height, width].
//
// Compiling checks that OpenCV can load the model and that it gives one score per label, then
// writes the compiled folder. A loaded model is OpenCV's network behind this interface; the
// runtime lives with the other media libraries, loaded when first needed.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Identification/IdentifiedSpecies.h"
#include "Models/Error.h"
#include "Models/Image.h"

namespace talonby {

class ClassifierModel {
public:
    static constexpr const char* compiledExtension = "onnxc";
    static constexpr const char* packageExtension = "onnxpkg";
    static constexpr const char* modelExtension = "onnx";
    static constexpr const char* backgroundLabel = "background";

    // Error codes (domain classifier) of the runtime's own failures.
    enum Code { notAModel = 101, badPackage = 102, loadFailed = 103, runFailed = 104 };

    // Compiles the package folder or model file at `source` into a new compiled folder inside
    // `parent` (a hidden folder with a unique name) and returns its location.
    static Expected<std::filesystem::path> compile(const std::filesystem::path& source,
                                                   const std::filesystem::path& parent);
    // Loads a compiled folder.
    static Expected<std::unique_ptr<ClassifierModel>> load(const std::filesystem::path& compiled);

    virtual ~ClassifierModel() = default;
    ClassifierModel(const ClassifierModel&) = delete;
    ClassifierModel& operator=(const ClassifierModel&) = delete;

    // A second network of the same classifier, built from the bytes already read, for another
    // thread to run while this one runs. Safe to call while this model classifies.
    virtual Expected<std::unique_ptr<ClassifierModel>> clone() const = 0;

    // The class labels in output order, outputs labelled "background" left out.
    virtual const std::vector<std::string>& classLabels() const = 0;
    virtual int inputWidth() const = 0;
    virtual int inputHeight() const = 0;

    // Runs the classifier on `image` turned upright by the EXIF `orientation` (codes outside 1...8
    // count as upright), scaled so that it covers the input and cropped to its centre. One
    // candidate per class, in `classLabels` order, with the model's single-precision score.
    // Not safe to call from two threads at once.
    virtual Expected<std::vector<IdentifiedSpecies::Candidate>> classify(const Image& image,
                                                                         std::uint32_t orientation) = 0;

protected:
    ClassifierModel() = default;
};

}  // namespace talonby
