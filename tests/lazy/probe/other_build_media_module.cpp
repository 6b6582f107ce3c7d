// A media module from another build: its table has this build's layout, but another identity.
#include "Media/MediaModule.h"

extern "C" __attribute__((visibility("default"))) const talonby::MediaFunctions* talonby_media_functions() {
    static const talonby::MediaFunctions table = [] {
        talonby::MediaFunctions t;
        t.buildId = "another build";
        return t;
    }();
    return &table;
}
