// A program's end bounded by boundTeardown (tst_teardown_bound runs it):
//   teardown_bound_probe hang   bounds its end to 200 ms with status 7, then never ends by itself
//   teardown_bound_probe end    bounds its end to 60 s with status 7, then returns 3 at once
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "platform/TeardownBound.h"

int main(int argc, char** argv) {
    using namespace std::chrono_literals;
    if (argc != 2) return 2;
    if (std::strcmp(argv[1], "hang") == 0) {
        talonby::app::boundTeardown(7, 200ms);
        for (;;) ::pause();  // a teardown that waits for what never comes
    }
    if (std::strcmp(argv[1], "end") == 0) {
        talonby::app::boundTeardown(7, 60s);
        return 3;
    }
    return 2;
}
