#pragma once
// The photographs and videos of a source folder, with their summed size on disk. The walk
// enters every subfolder except hidden ones (names beginning with a dot), managed photo
// libraries and packages; it never follows a symbolic link; it passes over folders and files
// that cannot be read. Each folder's entries are taken in name order (byte order), a folder's
// contents right after the folder, so a scan of the same tree always gives the same list.
// It refuses to scan inside a managed photo library of another application.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Models/PathList.h"

namespace talonby::FileScanner {

// Lower-case extensions (without the dot) of photographs: jpg, jpeg, png, tiff, tif, heic, heif,
// webp, raw, cr2, cr3, nef, arw, dng, orf, rw2.
const std::set<std::string>& imageExtensions();

// The extensions of photographs and of videos (`imageExtensions` and the video extensions).
std::set<std::string> mediaExtensions();

// Folder extensions of managed photo libraries: photoslibrary, photolibrary, aplibrary,
// migratedaplibrary, lrlibrary, lrdata, cocatalog.
const std::set<std::string>& libraryPackageExtensions();

// Folder extensions of packages, folders that another system presents as one document
// (application bundles, plug-ins, document packages); the walk does not enter them.
const std::set<std::string>& packageExtensions();

// The result of one scan.
struct Scan {
    PathList images;                              // photographs and videos, in scan order
    std::optional<std::string> refusedLibrary;   // name of the library that stopped the scan
    std::int64_t totalBytes = 0;                 // summed size on disk of `images`

    // Absent when the scan ran; else the sentence telling the user why it did not.
    std::optional<std::string> refusalMessage() const;
};

// Walks `root` and all its subfolders without the sizes (`totalBytes` stays 0). Never fails: a
// root that is not a readable folder gives an empty scan. Inside a managed library nothing is
// read and the scan names the library. Where a folder's entries tell the type of each file, no
// file is looked at beyond its entry, so this costs about what listing the folders does. A file
// that vanished between the folder's listing and now may be in it.
Scan list(const std::filesystem::path& root);

// The summed size on disk of `files` (as `Scan::totalBytes` counts it; a file that is not a
// regular file now counts 0), read on several threads.
std::int64_t bytesOnDisk(const PathList& files);

// `list(root)` with its `totalBytes` set to `bytesOnDisk` of its images.
Scan scan(const std::filesystem::path& root);

// The managed library that is `url` or holds it (found on the path alone, nearest first; the
// file-system root is never a library), or none.
std::optional<std::filesystem::path> enclosingLibrary(const std::filesystem::path& url);

// The `images` of `scan(root)`.
PathList collectImages(const std::filesystem::path& root);

}  // namespace talonby::FileScanner
