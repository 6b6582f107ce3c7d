#include "Media/ExivImage.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <utility>

#include "Files/RegularFile.h"
#include "Util/UniqueFd.h"

#include "Coding/FileTypeBox.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace talonby::ExivImage {
namespace {

void initialise() {
    static std::once_flag once;
    std::call_once(once, [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::LogMsg::setHandler(nullptr);
        Exiv2::XmpParser::initialize();
        Exiv2::enableBMFF(true);
    });
}

using NewInstance = Exiv2::Image::AutoPtr (*)(Exiv2::BasicIo::AutoPtr, bool);

// The reader of each allowed type. Types outside this table are refused, whatever exiv2 could
// make of them.
NewInstance readerOf(int type) {
    switch (type) {
    case Exiv2::ImageType::jpeg: return &Exiv2::newJpegInstance;
    case Exiv2::ImageType::tiff: return &Exiv2::newTiffInstance;
    case Exiv2::ImageType::png: return &Exiv2::newPngInstance;
    case Exiv2::ImageType::webp: return &Exiv2::newWebPInstance;
    case Exiv2::ImageType::bmff: return &Exiv2::newBmffInstance;
    case Exiv2::ImageType::cr2: return &Exiv2::newCr2Instance;
    case Exiv2::ImageType::orf: return &Exiv2::newOrfInstance;
    case Exiv2::ImageType::rw2: return &Exiv2::newRw2Instance;
    default: return nullptr;
    }
}

// Whether an ISO BMFF file's type box names a still-image brand (HEIF, AVIF, Canon CR3) as its
// major brand or among its compatible ones. MP4, QuickTime and 3GP clips share the container and
// name none of these: they are read by the video decoder alone.
bool isStillBrand(const Exiv2::byte* head, std::size_t n) {
    const auto box = FileTypeBox::read(head, n);
    if (!box) return false;
    static constexpr const char* brands[] = {"heic", "heix", "heim", "heis", "mif1", "avif", "crx "};
    auto still = [](const FileTypeBox::Brand& brand) {
        return std::any_of(std::begin(brands), std::end(brands),
                           [&](const char* b) { return std::memcmp(brand.data(), b, 4) == 0; });
    };
    return still(box->major) || std::any_of(box->compatible.begin(), box->compatible.end(), still);
}

// The type from the leading bytes alone (exiv2's signature tests read no further). The head
// must be longer than the 80 bytes that the XMP sidecar test reads: when they are not there
// that test leaves the reader at the end, and every test after it (ISO BMFF's, so HEIF and CR3,
// among them) then fails.
int typeOf(const Exiv2::byte* head, long n) {
    if (n < 12) return Exiv2::ImageType::none;
    const int type = Exiv2::ImageFactory::getType(head, n);
    if (type == Exiv2::ImageType::bmff && !isStillBrand(head, static_cast<std::size_t>(n))) return Exiv2::ImageType::none;
    return type;
}

int typeOf(Exiv2::BasicIo& io) {
    Exiv2::byte head[1024] = {};
    if (io.open() != 0) return Exiv2::ImageType::none;
    const long n = io.read(head, sizeof head);
    io.close();
    return typeOf(head, n);
}

// The reader of `type` over `io`, or nullptr.
std::unique_ptr<Exiv2::Image> make(int type, Exiv2::BasicIo::AutoPtr io) {
    const NewInstance reader = readerOf(type);
    if (!reader) return nullptr;
    Exiv2::Image::AutoPtr image = reader(io, false);
    if (image.get() == nullptr || !image->good()) return nullptr;
    return std::unique_ptr<Exiv2::Image>(image.release());
}

// A plain file reader (its name is never taken for a URL) of the regular file `fd` holds, which
// it keeps open as long as it lives: exiv2 opens the file again by name each time it reads.
class HeldFileIo : public Exiv2::FileIo {
public:
    explicit HeldFileIo(UniqueFd fd) : Exiv2::FileIo(RegularFile::nameOf(fd.get())), fd_(std::move(fd)) {}

private:
    UniqueFd fd_;
};

// The reader over the regular file at `file`, opened without waiting on a FIFO or device that
// stands there; nullptr when there is none.
Exiv2::BasicIo::AutoPtr fileReader(const std::filesystem::path& file) {
    UniqueFd fd = RegularFile::open(file);
    if (!fd.valid()) return Exiv2::BasicIo::AutoPtr();
    return Exiv2::BasicIo::AutoPtr(new HeldFileIo(std::move(fd)));
}

}  // namespace

std::unique_ptr<Exiv2::Image> open(const std::filesystem::path& file) {
    initialise();
    try {
        Exiv2::BasicIo::AutoPtr io = fileReader(file);
        if (io.get() == nullptr) return nullptr;
        const int type = typeOf(*io);
        return make(type, io);
    } catch (...) {
        return nullptr;
    }
}

std::unique_ptr<Exiv2::Image> open(const std::filesystem::path& file, const unsigned char* head, std::size_t size) {
    initialise();
    try {
        const int type = typeOf(head, static_cast<long>(std::min<std::size_t>(size, 1024)));
        if (!readerOf(type)) return nullptr;
        Exiv2::BasicIo::AutoPtr io = fileReader(file);
        if (io.get() == nullptr) return nullptr;
        return make(type, io);
    } catch (...) {
        return nullptr;
    }
}

std::unique_ptr<Exiv2::Image> open(const unsigned char* data, std::size_t size) {
    initialise();
    try {
        const int type = typeOf(data, static_cast<long>(std::min<std::size_t>(size, 1024)));
        if (!readerOf(type)) return nullptr;
        return make(type, Exiv2::BasicIo::AutoPtr(new Exiv2::MemIo(data, static_cast<long>(size))));
    } catch (...) {
        return nullptr;
    }
}

}  // namespace talonby::ExivImage

#pragma GCC diagnostic pop
