#pragma once
// The extension list of clips, apart from the code that reads clips (Media/VideoDecoder.h), so
// that listing folders and grouping shots need nothing of it. The list of camera RAW files is
// `Shots::rawExtensions`; MediaExtensions.cpp holds both.
#include <set>
#include <string>

namespace talonby::VideoDecoder {

// Lower-case file extensions (without the dot) treated as video: mov, mp4, m4v.
const std::set<std::string>& videoExtensions();

}  // namespace talonby::VideoDecoder
