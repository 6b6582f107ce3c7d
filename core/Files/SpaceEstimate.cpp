#include "Files/SpaceEstimate.h"

#include <cstdio>

namespace talonby {

std::string formatByteCount(std::int64_t bytes) {
    if (bytes < 0) {
        if (bytes == INT64_MIN) return "-" + formatByteCount(INT64_MAX);
        return "-" + formatByteCount(-bytes);
    }
    if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");

    static const char* const units[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    static const int decimals[] = {0, 1, 2, 2, 2, 2};
    // Work in integers: the count in the unit, scaled by 10^decimals, rounded half up.
    unsigned __int128 divisor = 1000;
    for (int unit = 0; unit < 6; ++unit, divisor *= 1000) {
        unsigned __int128 scale = 1;
        for (int i = 0; i < decimals[unit]; ++i) scale *= 10;
        unsigned __int128 scaled = (static_cast<unsigned __int128>(bytes) * scale * 2 + divisor) / (divisor * 2);
        if (scaled >= 1000 * scale && unit < 5) continue;  // rounds up into the next unit
        auto whole = static_cast<unsigned long long>(scaled / scale);
        auto fraction = static_cast<unsigned long long>(scaled % scale);
        std::string text = std::to_string(whole);
        if (fraction != 0) {
            char digits[8];
            std::snprintf(digits, sizeof digits, "%0*llu", decimals[unit], fraction);
            std::string f = digits;
            while (!f.empty() && f.back() == '0') f.pop_back();
            text += "." + f;
        }
        return text + " " + units[unit];
    }
    return std::to_string(bytes) + " bytes";
}

std::string SpaceEstimate::advice() const {
    const std::string r = formatByteCount(requiredBytes);
    const std::string a = formatByteCount(availableBytes);
    const std::string s = formatByteCount(shortfallBytes());
    const std::string n = destinationVolumeName ? *destinationVolumeName : "the destination";
    switch (verdict) {
        case Verdict::clones:
            return "No extra space needed \u2014 " + n +
                   " is the same disk as your photos, so the sorted copies share storage with the originals.";
        case Verdict::fits:
            // The volume's name opens this sentence; the stand-in for an unnamed one is capitalised there.
            return "About " + r + " needed. " + (destinationVolumeName ? n : std::string("The destination")) + " has " +
                   a + " free.";
        case Verdict::tight:
            return "About " + r + " needed and only " + a + " free on " + n +
                   " \u2014 close enough that anything else running could fill it.";
        case Verdict::doesNotFit:
            return "Not enough room: about " + r + " needed, " + a + " free on " + n + ". Free about " + s +
                   (sourceClones ? ", or sort to a folder on the same disk as your photos \u2014 copies there cost nothing."
                                 : ".");
    }
    return {};
}

}  // namespace talonby
