// The classifier's table in the media module (Identification/ClassifierModule.h).
#include "Identification/ClassifierModule.h"

namespace {

constinit const talonby::ClassifierFunctions table{&talonby::ClassifierModel::compile, &talonby::ClassifierModel::load};

}  // namespace

extern "C" __attribute__((visibility("default"))) const talonby::ClassifierFunctions* talonby_classifier_functions() {
    return &table;
}
