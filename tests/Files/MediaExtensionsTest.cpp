/*
 * Checks the set of video extensions and `isVideo`, which judges a path by its last extension
 * alone, compared in lower case.
 */
#include "Files/MediaExtensions.h"

#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace MediaExtensions = talonby::MediaExtensions;

TEST(MediaExtensions, TellsVideosByLowerCasedExtension) {
    EXPECT_EQ(MediaExtensions::video(), (std::set<std::string>{"mov", "mp4", "m4v"}));
    const std::map<std::string, bool> cases{
        {"/a/clip.mov", true},  {"/a/CLIP.MOV", true},   {"/a/b.Mp4", true},  {"/a/c.m4v", true},
        {"/a/d.avi", false},    {"/a/e.mkv", false},     {"/a/f.movx", false}, {"/a/mov", false},
        {"/a/g.mov.jpg", false}, {"/a/h.jpg.mov", true}, {"/a/i.", false},
    };
    // Only the final extension decides: "h.jpg.mov" is a video, "g.mov.jpg" is not, and a bare
    // "mov" or a trailing dot has no extension.
    for (const auto& [path, expected] : cases) EXPECT_EQ(MediaExtensions::isVideo(path), expected) << path;
}
