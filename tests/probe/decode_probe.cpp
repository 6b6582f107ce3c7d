// decode_probe [--budget MIB] FILE
// Decodes FILE as the sort engine does (at 640 px) under a decode budget of MIB mebibytes (the
// process's own budget without it) and prints two lines: "read WIDTHxHEIGHT", or the sentence of
// the error that refused it; then "peak KIB", the most resident memory this program has held
// (VmHWM: its own, where the kernel's account for the process also counts what the program that
// started it held when it did). For the tests that measure what a decode costs in a process of
// its own.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "Coding/DecodeBudget.h"
#include "Media/ImageDecoder.h"

int main(int argc, char** argv) {
    using namespace talonby;
    std::optional<std::uint64_t> budget;
    int at = 1;
    if (argc == 4 && std::string(argv[1]) == "--budget") {
        budget = std::strtoull(argv[2], nullptr, 10) << 20;
        at = 3;
    }
    if (at != argc - 1) {
        std::fprintf(stderr, "usage: decode_probe [--budget MIB] FILE\n");
        return 2;
    }
    std::optional<ProcessWide<std::shared_ptr<DecodeBudget>>::Replacement> replaced;
    if (budget) replaced.emplace(DecodeBudget::shared(), std::make_shared<DecodeBudget>(*budget));
    const auto decoded = ImageDecoder::decode(argv[at], 640);
    if (decoded) std::printf("read %dx%d\n", decoded->image.width, decoded->image.height);
    else std::printf("%s\n", decoded.error().message.c_str());
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) std::printf("peak %llu\n", std::strtoull(line.c_str() + 6, nullptr, 10));
    return 0;
}
