#include "Files/ExivImage.h"

#include <sys/stat.h>

#include <mutex>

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

// The type from the leading bytes alone (exiv2's signature tests read no further).
int typeOf(Exiv2::BasicIo& io) {
    Exiv2::byte head[64] = {};
    if (io.open() != 0) return Exiv2::ImageType::none;
    const long n = io.read(head, sizeof head);
    io.close();
    if (n < 12) return Exiv2::ImageType::none;
    return Exiv2::ImageFactory::getType(head, n);
}

}  // namespace

std::unique_ptr<Exiv2::Image> open(const std::filesystem::path& file) {
    initialise();
    try {
        struct stat st {};
        if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
        // A plain file reader: the path is never taken for a URL.
        Exiv2::BasicIo::AutoPtr io(new Exiv2::FileIo(file.string()));
        const NewInstance make = readerOf(typeOf(*io));
        if (!make) return nullptr;
        Exiv2::Image::AutoPtr image = make(io, false);
        if (image.get() == nullptr || !image->good()) return nullptr;
        return std::unique_ptr<Exiv2::Image>(image.release());
    } catch (...) {
        return nullptr;
    }
}

}  // namespace talonby::ExivImage

#pragma GCC diagnostic pop
