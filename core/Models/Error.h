#pragma once
// The error value of the core: a user-facing sentence, the errno of a system failure, and the
// failure that caused it. Nothing is logged; callers show `localizedDescription()`.
#include <cerrno>
#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace talonby {

struct Error {
    // Where the code comes from. Each kind of failure has its own code in its domain, so errors
    // are told apart by domain and code, never by their sentences.
    enum class Domain {
        posix,       // errno values
        file,        // the file-operation codes below
        app,         // the app codes below
        identifier,  // BirdIdentifierError::Kind
        classifier,  // ClassifierModel::Code
        rangeTable,  // RangeTable::LoadError::Kind
    };

    // File-operation codes (the failures a file operation can report without an errno).
    static constexpr int fileReadUnknown = 256;   // reading failed, cause unknown
    static constexpr int fileReadTooLarge = 263;  // the file's content is too large to read
    static constexpr int fileWriteOutOfSpace = 640;

    // App codes: failures of the core's own file work that no system call reported.
    static constexpr int appNotTrashable = 1;          // an item could not be moved to the Trash
    static constexpr int appUnusableSpeciesName = 2;   // a species name that makes no folder name
    static constexpr int appDestinationBusy = 3;       // another live run is filing into the destination
    static constexpr int appSourceLost = 4;            // the folder of a run's photographs is gone
    static constexpr int appLinkedFolder = 5;          // a folder a run files into is a link

    Domain domain = Domain::app;
    int code = 0;
    std::string message;                      // full sentence shown to the user
    std::shared_ptr<const Error> underlying;  // the cause, may be absent

    const std::string& localizedDescription() const { return message; }

    // An error from a failed system call: the code is `err`, the sentence `message`.
    static Error posix(int err, std::string message) {
        return Error{Domain::posix, err, std::move(message), nullptr};
    }
    static Error app(int code, std::string message) {
        return Error{Domain::app, code, std::move(message), nullptr};
    }
    static Error of(Domain domain, int code, std::string message) {
        return Error{domain, code, std::move(message), nullptr};
    }
    // This error with `cause` as its underlying error.
    Error causedBy(Error cause) const {
        Error e = *this;
        e.underlying = std::make_shared<const Error>(std::move(cause));
        return e;
    }
};

// True for the errno values that mean the volume is out of space: ENOSPC and EDQUOT.
inline bool isOutOfSpaceErrno(int err) { return err == ENOSPC || err == EDQUOT; }

// The first of `error` and its underlying errors (eight errors at most, `error` first) for which
// `test` holds, else null.
template <class Test>
const Error* findInChain(const Error& error, Test test) {
    const Error* e = &error;
    for (int examined = 0; e && examined < 8; ++examined, e = e->underlying.get())
        if (test(*e)) return e;
    return nullptr;
}

// Whether `error` says the volume is full: an out-of-space errno (domain posix) or the file code
// fileWriteOutOfSpace, in the error or its underlying errors (findInChain).
inline bool isOutOfSpace(const Error& error) {
    return findInChain(error, [](const Error& e) {
        return (e.domain == Error::Domain::file && e.code == Error::fileWriteOutOfSpace) ||
               (e.domain == Error::Domain::posix && isOutOfSpaceErrno(e.code));
    });
}

// Whether `error` says the volume is read only: EROFS (domain posix) in the error or its
// underlying errors (findInChain).
inline bool isReadOnly(const Error& error) {
    return findInChain(error, [](const Error& e) { return e.domain == Error::Domain::posix && e.code == EROFS; });
}

// Whether `error` says that permission was refused: EACCES or EPERM (domain posix) in the error or
// its underlying errors (findInChain).
inline bool isPermissionDenied(const Error& error) {
    return findInChain(error, [](const Error& e) {
        return e.domain == Error::Domain::posix && (e.code == EACCES || e.code == EPERM);
    });
}

// A value or the error that prevented it.
template <class T>
class Expected {
public:
    Expected(T value) : v_(std::move(value)) {}
    Expected(Error error) : v_(std::move(error)) {}

    bool hasValue() const { return v_.index() == 0; }
    explicit operator bool() const { return hasValue(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T* operator->() { return &std::get<0>(v_); }
    const T* operator->() const { return &std::get<0>(v_); }
    T& operator*() & { return std::get<0>(v_); }
    const T& operator*() const& { return std::get<0>(v_); }
    const Error& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

// Success or an error, for operations that give nothing back.
struct Done {};
using Status = Expected<Done>;
inline Status ok() { return Done{}; }

}  // namespace talonby
