#pragma once
// A value the whole process shares, made once on first use: a table read from the resource
// bundle, the volume facts of the system. Everything reads it through get().
//
// A test may put a value of its own in place for a while: a Replacement holds that value and,
// when it ends, puts back what was in place before (replacements nest, ending in reverse order).
// Whoever reads the shared value while a replacement lasts gets the replacement. A reference
// taken from get() must not outlive the replacement it came from, and replacements are made and
// ended while no other thread is reading the value (between the steps of a test).
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace talonby {

template <typename T>
class ProcessWide {
public:
    using Make = T (*)();
    explicit ProcessWide(Make make) : make_(make) {}
    ProcessWide(const ProcessWide&) = delete;
    ProcessWide& operator=(const ProcessWide&) = delete;

    // The replacement in place, else the value made on first use.
    const T& get() const {
        if (const T* replaced = replaced_.load(std::memory_order_acquire)) return *replaced;
        std::call_once(once_, [this] { made_.emplace(make_()); });
        return *made_;
    }

    class [[nodiscard]] Replacement {
    public:
        Replacement(ProcessWide& shared, T value)
            : shared_(shared),
              value_(std::make_unique<const T>(std::move(value))),
              previous_(shared.replaced_.exchange(value_.get(), std::memory_order_acq_rel)) {}
        ~Replacement() { shared_.replaced_.store(previous_, std::memory_order_release); }
        Replacement(const Replacement&) = delete;
        Replacement& operator=(const Replacement&) = delete;

    private:
        ProcessWide& shared_;
        std::unique_ptr<const T> value_;
        const T* previous_;
    };

private:
    Make make_;
    mutable std::once_flag once_;
    mutable std::optional<T> made_;
    std::atomic<const T*> replaced_{nullptr};
};

}  // namespace talonby
