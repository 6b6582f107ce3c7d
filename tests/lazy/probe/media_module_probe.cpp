// Loads the media module as a program that loads it on first use does, and prints the file it
// was loaded from (or why it could not be loaded).
#include <fstream>
#include <iostream>
#include <string>

#include "Media/MediaModule.h"

int main() {
    if (!talonby::mediaFunctions()) {
        std::cout << "failed: " << talonby::mediaModuleFailure() << "\n";
        return 1;
    }
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const auto slash = line.find('/');
        if (slash != std::string::npos && line.find("libtalonby_media") != std::string::npos) {
            std::cout << line.substr(slash) << "\n";
            return 0;
        }
    }
    std::cout << "not mapped\n";
    return 1;
}
