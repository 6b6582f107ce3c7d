#include "Identification/ClassifierModel.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>
#include <system_error>

#include "Files/FileBytes.h"
#include "Identification/OnnxModelInfo.h"

namespace talonby {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// How pixels are fed to the model.
struct InputFormat {
    std::string inputName;
    std::string outputName;
    int width = 0;
    int height = 0;
    bool bgr = false;
    double scale = 1.0;
    double mean[3] = {0, 0, 0};
};

Error packageError(const std::string& sentence) { return Error::of(Error::Domain::classifier, ClassifierModel::badPackage, sentence); }

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(start, end - start));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    // A final line break ends the last line; it starts no empty label.
    return lines;
}

// Reads the pixel format options of input.json or manifest.json into `format`.
Status readPixelFormat(const json& j, InputFormat& format, const std::string& fileName) {
    auto bad = [&] { return packageError("The classifier's " + fileName + " is malformed."); };
    if (!j.is_object()) return bad();
    if (auto it = j.find("channelOrder"); it != j.end()) {
        if (*it == "RGB") format.bgr = false;
        else if (*it == "BGR") format.bgr = true;
        else return bad();
    }
    if (auto it = j.find("scale"); it != j.end()) {
        if (!it->is_number()) return bad();
        format.scale = it->get<double>();
    }
    if (auto it = j.find("mean"); it != j.end()) {
        if (!it->is_array() || it->size() != 3) return bad();
        for (int i = 0; i < 3; ++i) {
            if (!(*it)[i].is_number()) return bad();
            format.mean[i] = (*it)[i].get<double>();
        }
    }
    return ok();
}

Expected<json> readJson(const fs::path& file) {
    auto bytes = FileBytes::read(file);
    if (!bytes) return bytes.error();
    json j = json::parse(*bytes, nullptr, false);
    if (j.is_discarded())
        return packageError("The classifier's " + file.filename().string() + " is malformed.");
    return j;
}

std::string cvMessage(const cv::Exception& e) {
    std::string m = e.err.empty() ? std::string(e.what()) : e.err;
    while (!m.empty() && (m.back() == '\n' || m.back() == ' ')) m.pop_back();
    return m;
}

// Makes a fresh hidden folder inside `parent`.
Expected<fs::path> makeTempFolder(const fs::path& parent) {
    std::string templ = (parent / ".compile-XXXXXX").string();
    if (!::mkdtemp(templ.data())) {
        int err = errno;
        return Error::posix(err, "The folder \u201c" + parent.filename().string() +
                                     "\u201d couldn't be written: " + std::strerror(err) + ".");
    }
    return fs::path(templ);
}

// OpenCV's network of one classifier.
class OpenCvClassifierModel final : public ClassifierModel {
public:
    static Expected<std::unique_ptr<ClassifierModel>> make(std::shared_ptr<const std::string> modelBytes,
                                                           InputFormat format,
                                                           std::vector<std::string> outputLabels);

    Expected<std::unique_ptr<ClassifierModel>> clone() const override {
        return make(modelBytes_, format_, outputLabels_);
    }
    const std::vector<std::string>& classLabels() const override { return classLabels_; }
    int inputWidth() const override { return format_.width; }
    int inputHeight() const override { return format_.height; }
    Expected<std::vector<IdentifiedSpecies::Candidate>> classify(const Image& image,
                                                                 std::uint32_t orientation) override;

private:
    OpenCvClassifierModel() = default;

    cv::dnn::Net net_;
    std::shared_ptr<const std::string> modelBytes_;  // what `net_` was read from, shared by clones
    InputFormat format_;
    std::vector<std::string> outputLabels_;  // one per output
    std::vector<std::string> classLabels_;   // outputs that are classes
    std::vector<std::size_t> classOutputs_;  // the output index of each class
};

}  // namespace

Expected<fs::path> ClassifierModel::compile(const fs::path& source, const fs::path& parent) {
    std::error_code ec;
    const bool isPackage = fs::is_directory(source, ec);
    const fs::path modelFile = isPackage ? source / "model.onnx" : source;

    auto bytes = FileBytes::read(modelFile);
    if (!bytes) return bytes.error();
    auto info = OnnxModelInfo::parse(*bytes);
    if (!info) return info.error();

    InputFormat format;
    format.inputName = info->inputName;
    if (!info->outputNames.empty()) format.outputName = info->outputNames.front();
    std::vector<std::string> labels;
    if (isPackage) {
        auto text = FileBytes::read(source / "labels.txt");
        if (!text) return text.error();
        labels = splitLines(*text);
        if (fs::exists(source / "input.json", ec)) {
            auto j = readJson(source / "input.json");
            if (!j) return j.error();
            if (auto s = readPixelFormat(*j, format, "input.json"); !s) return s.error();
            for (auto [key, dim] : {std::pair{"width", &format.width}, {"height", &format.height}}) {
                auto it = j->find(key);
                if (it == j->end()) continue;
                if (!it->is_number_integer() || it->get<std::int64_t>() <= 0 ||
                    it->get<std::int64_t>() > 16384)
                    return packageError("The classifier's input.json is malformed.");
                *dim = static_cast<int>(it->get<std::int64_t>());
            }
        }
    } else {
        for (const auto& [key, value] : info->metadata)
            if (key == "classLabels") labels = splitLines(value);
    }

    // The input size: [batch, 3, height, width] from the model, else input.json's.
    const auto& shape = info->inputShape;
    if (shape.size() != 4 || (shape[1] != 3 && shape[1] != -1))
        return packageError("The classifier's input is not a colour image.");
    if (shape[2] > 0 && shape[3] > 0 && shape[2] <= 16384 && shape[3] <= 16384) {
        format.height = static_cast<int>(shape[2]);
        format.width = static_cast<int>(shape[3]);
    }
    if (format.width <= 0 || format.height <= 0)
        return packageError("The classifier's input size could not be read from the model.");

    // Load it and check that it gives one score per label.
    std::size_t outputs = 0;
    try {
        cv::dnn::Net net = cv::dnn::readNetFromONNX(bytes->data(), bytes->size());
        if (net.empty()) return Error::of(Error::Domain::classifier, loadFailed, "The classifier could not be loaded.");
        int dims[4] = {1, 3, format.height, format.width};
        cv::Mat blob(4, dims, CV_32F, cv::Scalar(0));
        net.setInput(blob, format.inputName);
        cv::Mat out = net.forward(format.outputName);
        outputs = out.total();
    } catch (const cv::Exception& e) {
        return Error::of(Error::Domain::classifier, loadFailed, "The classifier could not be loaded: " + cvMessage(e) + ".");
    }
    if (!labels.empty() && outputs != labels.size())
        return packageError("The classifier gives " + std::to_string(outputs) + " scores but has " +
                            std::to_string(labels.size()) + " labels.");

    json manifest = {{"version", 1},
                     {"inputName", format.inputName},
                     {"outputName", format.outputName},
                     {"inputWidth", format.width},
                     {"inputHeight", format.height},
                     {"channelOrder", format.bgr ? "BGR" : "RGB"},
                     {"scale", format.scale},
                     {"mean", {format.mean[0], format.mean[1], format.mean[2]}}};
    std::string labelText;
    for (const auto& l : labels) labelText += l + "\n";

    auto folder = makeTempFolder(parent);
    if (!folder) return folder.error();
    Status written = FileBytes::write(*folder / "model.onnx", *bytes);
    if (written) written = FileBytes::write(*folder / "labels.txt", labelText);
    if (written) written = FileBytes::write(*folder / "manifest.json", manifest.dump(2) + "\n");
    if (!written) {
        fs::remove_all(*folder, ec);
        return written.error();
    }
    return *folder;
}

Expected<std::unique_ptr<ClassifierModel>> ClassifierModel::load(const fs::path& compiled) {
    auto manifest = readJson(compiled / "manifest.json");
    if (!manifest) return manifest.error();
    InputFormat format;
    auto badManifest = [] { return packageError("The classifier's manifest.json is malformed."); };
    if (!manifest->is_object()) return badManifest();
    try {
        format.inputName = manifest->at("inputName").get<std::string>();
        format.outputName = manifest->at("outputName").get<std::string>();
        auto w = manifest->at("inputWidth").get<std::int64_t>();
        auto h = manifest->at("inputHeight").get<std::int64_t>();
        if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return badManifest();
        format.width = static_cast<int>(w);
        format.height = static_cast<int>(h);
    } catch (const json::exception&) {
        return badManifest();
    }
    if (auto s = readPixelFormat(*manifest, format, "manifest.json"); !s) return s.error();

    auto text = FileBytes::read(compiled / "labels.txt");
    if (!text) return text.error();
    auto bytes = FileBytes::read(compiled / "model.onnx");
    if (!bytes) return bytes.error();
    return OpenCvClassifierModel::make(std::make_shared<const std::string>(std::move(*bytes)), format,
                                       splitLines(*text));
}

Expected<std::unique_ptr<ClassifierModel>> OpenCvClassifierModel::make(
    std::shared_ptr<const std::string> modelBytes, InputFormat format, std::vector<std::string> outputLabels) {
    std::unique_ptr<OpenCvClassifierModel> model(new OpenCvClassifierModel());
    model->modelBytes_ = std::move(modelBytes);
    model->format_ = std::move(format);
    model->outputLabels_ = std::move(outputLabels);
    for (std::size_t i = 0; i < model->outputLabels_.size(); ++i) {
        if (model->outputLabels_[i] == backgroundLabel) continue;
        model->classLabels_.push_back(model->outputLabels_[i]);
        model->classOutputs_.push_back(i);
    }
    try {
        model->net_ = cv::dnn::readNetFromONNX(model->modelBytes_->data(), model->modelBytes_->size());
    } catch (const cv::Exception& e) {
        return Error::of(Error::Domain::classifier, loadFailed, "The classifier could not be loaded: " + cvMessage(e) + ".");
    }
    if (model->net_.empty()) return Error::of(Error::Domain::classifier, loadFailed, "The classifier could not be loaded.");
    return std::unique_ptr<ClassifierModel>(std::move(model));
}

namespace {

// `src` turned upright by the EXIF orientation code.
cv::Mat upright(const cv::Mat& src, std::uint32_t orientation) {
    cv::Mat out;
    switch (orientation) {
    case 2: cv::flip(src, out, 1); return out;                             // mirrored
    case 3: cv::rotate(src, out, cv::ROTATE_180); return out;              // upside down
    case 4: cv::flip(src, out, 0); return out;                             // mirrored, upside down
    case 5: cv::transpose(src, out); return out;                           // mirrored, turned
    case 6: cv::rotate(src, out, cv::ROTATE_90_CLOCKWISE); return out;     // turned right
    case 7: cv::transpose(src, out); cv::flip(out, out, -1); return out;   // transverse
    case 8: cv::rotate(src, out, cv::ROTATE_90_COUNTERCLOCKWISE); return out;
    default: return src;
    }
}

}  // namespace

Expected<std::vector<IdentifiedSpecies::Candidate>> OpenCvClassifierModel::classify(
    const Image& image, std::uint32_t orientation) {
    auto& f = format_;
    if (image.empty() || image.rgb.size() < static_cast<std::size_t>(image.width) * image.height * 3)
        return Error::of(Error::Domain::classifier, runFailed, "The image holds no pixels.");
    try {
        // Image rows are packed RGB: wrap them without copying.
        cv::Mat rgb(image.height, image.width, CV_8UC3, const_cast<std::uint8_t*>(image.rgb.data()));
        cv::Mat turned = upright(rgb, orientation);
        // The pixels are RGB; swapping gives a BGR model its order. `mean` is in the model's order.
        cv::Mat blob = cv::dnn::blobFromImage(turned, f.scale, cv::Size(f.width, f.height),
                                              cv::Scalar(f.mean[0], f.mean[1], f.mean[2]),
                                              /*swapRB=*/f.bgr, /*crop=*/true, CV_32F);
        net_.setInput(blob, f.inputName);
        cv::Mat out = net_.forward(f.outputName);
        if (!out.isContinuous() || out.type() != CV_32F || out.total() != outputLabels_.size())
            return Error::of(Error::Domain::classifier, runFailed, "The classifier gave " + std::to_string(out.total()) +
                                             " scores for " +
                                             std::to_string(outputLabels_.size()) + " labels.");
        const float* scores = out.ptr<float>();
        std::vector<IdentifiedSpecies::Candidate> candidates;
        candidates.reserve(classLabels_.size());
        for (std::size_t i = 0; i < classLabels_.size(); ++i)
            candidates.push_back({classLabels_[i], static_cast<double>(scores[classOutputs_[i]])});
        return candidates;
    } catch (const cv::Exception& e) {
        return Error::of(Error::Domain::classifier, runFailed, "The classifier could not run: " + cvMessage(e) + ".");
    }
}

}  // namespace talonby
