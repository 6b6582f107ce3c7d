#pragma once
// Test helpers for the sort engine: a scripted identifier that answers by the width of the image
// it is given, photographs of chosen widths made by ImageMagick, and event collection.
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Engine/SortEngine.h"
#include "Identification/BirdIdentifying.h"
#include "support/TempDir.h"

namespace talonby::test {

// Holds every identification that passes through it until the test releases them, so that a
// test can act at a known point of a run (the loop reports a photograph's progress before it
// waits for that photograph's identification).
class IdentificationGate {
public:
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        released_.notify_all();
    }
    void pass() {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [&] { return !held_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
};

// Answers each identification by the width of the image: the scripted result for that width,
// or an identification failure for a width without a script.
class ScriptedIdentifier : public BirdIdentifying {
public:
    struct Call {
        int width = 0;
        std::uint32_t orientation = 1;
        IdentificationContext context;
    };

    bool location = false;
    bool date = false;
    IdentificationGate gate;

    void script(int width, std::vector<IdentifiedSpecies::Candidate> candidates) {
        std::lock_guard lock(mutex_);
        IdentifiedSpecies s;
        s.topK = std::move(candidates);
        s.top = s.topK.front();
        results_[width] = s;
    }
    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    ConfidencePolicy policy() const override { return ConfidencePolicy::defaultPolicy(); }
    bool usesLocation() const override { return location; }
    bool usesDate() const override { return date; }
    Expected<IdentifiedSpecies> identify(const Image& image, std::uint32_t orientation,
                                         std::optional<PhotoLocation> where) override {
        return identify(image, orientation, IdentificationContext(where, std::nullopt));
    }
    Expected<IdentifiedSpecies> identify(const Image& image, std::uint32_t orientation,
                                         const IdentificationContext& context) override {
        gate.pass();
        std::lock_guard lock(mutex_);
        calls_.push_back(Call{image.width, orientation, context});
        auto it = results_.find(image.width);
        if (it == results_.end())
            return Error::app(1, "no script for width " + std::to_string(image.width));
        return it->second;
    }

private:
    mutable std::mutex mutex_;
    std::map<int, IdentifiedSpecies> results_;
    std::vector<Call> calls_;
};

// Runs a shell command; fails the test when it does not succeed.
inline void shell(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

// A JPEG of `width` x 300 pixels of one colour (noise with `noisy`, which makes it a few hundred
// kilobytes), made once per width and colour and copied to `path`.
inline void makePhoto(const std::filesystem::path& path, int width, bool noisy = false) {
    static std::mutex mutex;
    static std::map<std::pair<int, bool>, std::filesystem::path> made;
    static TempDir cache;
    std::lock_guard lock(mutex);
    auto key = std::make_pair(width, noisy);
    if (!made.count(key)) {
        auto file = cache / (std::to_string(width) + (noisy ? "n" : "") + ".jpg");
        shell("convert -size " + std::to_string(width) + "x300 " + (noisy ? "xc: +noise Random -quality 100" : "xc:'#557799'") +
              " '" + file.string() + "'");
        made[key] = file;
    }
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::copy_file(made[key], path, std::filesystem::copy_options::overwrite_existing);
}

// A clip of `width` x 240 pixels, 2 seconds long.
inline void makeClip(const std::filesystem::path& path, int width) {
    std::filesystem::create_directories(path.parent_path());
    shell("ffmpeg -y -f lavfi -i color=c=blue:s=" + std::to_string(width) +
          "x240:d=2 -pix_fmt yuv420p -c:v libx264 '" + path.string() + "'");
}

inline std::string readText(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every event of the stream until it ends.
inline std::vector<SortEngine::Event> drain(SortEngine::Events& stream) {
    std::vector<SortEngine::Event> events;
    while (auto e = stream.next()) events.push_back(std::move(*e));
    return events;
}

// The end of a run's event stream, to wait for.
struct Ending {
    std::shared_future<void> ended;
    explicit Ending(SortEngine::Events& stream) {
        auto promise = std::make_shared<std::promise<void>>();
        ended = promise->get_future().share();
        stream.onTermination([promise] { promise->set_value(); });
    }
    bool within(std::chrono::seconds limit) const { return ended.wait_for(limit) == std::future_status::ready; }
};

template <class T>
std::vector<T> eventsOf(const std::vector<SortEngine::Event>& events) {
    std::vector<T> out;
    for (const auto& e : events)
        if (auto* v = std::get_if<T>(&e)) out.push_back(*v);
    return out;
}

// All regular files below `root`, as paths relative to it, sorted.
inline std::vector<std::string> filesBelow(const std::filesystem::path& root) {
    std::vector<std::string> out;
    if (!std::filesystem::exists(root)) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file()) out.push_back(std::filesystem::relative(e.path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}

// The rows of the review page a run wrote into `destination`'s _Uncertain, in the page's order:
// each card's file name and the address of the picture it shows in the copy's place (empty: the
// copy itself). None when there is no page (a run with no review rows writes none).
struct PageRow {
    std::string fileName;
    std::string picture;
    bool operator==(const PageRow&) const = default;
};
inline std::vector<PageRow> reviewPageRows(const std::filesystem::path& destination) {
    const auto page = destination / "_Uncertain" / "review.html";
    if (!std::filesystem::exists(page)) return {};
    const std::string text = readText(page);
    const std::string key = "const ROWS=";
    const std::size_t begin = text.find(key);
    EXPECT_NE(begin, std::string::npos) << "the page holds no rows";
    if (begin == std::string::npos) return {};
    const std::size_t end = text.find(";\n", begin);
    const auto rows = nlohmann::json::parse(text.substr(begin + key.size(), end - begin - key.size()), nullptr, false);
    EXPECT_TRUE(rows.is_array()) << "the page's rows are not a JSON array";
    std::vector<PageRow> out;
    if (!rows.is_array()) return out;
    for (const auto& row : rows) out.push_back({row.value("f", ""), row.value("p", "")});
    return out;
}

// A candidate list of one label.
inline std::vector<IdentifiedSpecies::Candidate> only(const std::string& label, double confidence) {
    return {{label, confidence}};
}

}  // namespace talonby::test
