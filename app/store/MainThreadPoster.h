#pragma once
// Hands work from any thread to the thread of one QObject (the main thread), as a queued call.
// Calls are delivered in the order they were posted from one thread. Once `invalidate()` has
// returned (called on the target's thread, before the target goes), posting does nothing and
// nothing already posted runs.
#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

namespace talonby::app {

class MainThreadPoster {
public:
    explicit MainThreadPoster(QObject* target) : target_(target) {}

    void post(std::function<void()> work) {
        std::lock_guard lock(mutex_);
        if (!target_) return;
        auto alive = alive_;
        QMetaObject::invokeMethod(
            target_,
            [alive, work = std::move(work)] {
                if (*alive) work();
            },
            Qt::QueuedConnection);
    }

    void invalidate() {
        std::lock_guard lock(mutex_);
        target_ = nullptr;
        *alive_ = false;
    }

private:
    std::mutex mutex_;
    QObject* target_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // read on the target's thread only
};

}  // namespace talonby::app
