// The engine for machines without libFuzzer: runs the target's seeds, then mutations of
// them until the time is up. Takes the libFuzzer options the tests and the README use
// (-max_total_time=, -runs=, -seed=, -artifact_prefix=); any other argument is an input
// file, run once (an input that crashed, run again). An input that crashes the target is
// written to "<artifact prefix>crash-input" before the process ends.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

#include "FuzzTarget.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

// The input being run, for the crash handler.
const uint8_t* volatile g_input = nullptr;
volatile size_t g_inputSize = 0;
char g_crashPath[4096] = "crash-input";

void OnCrash(int signal)
{
    const int fd = ::open(g_crashPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        const ssize_t written = ::write(fd, g_input, g_inputSize);
        (void)written;
        ::close(fd);
    }
    static const char kNote[] = "fuzz: the input that crashed the target was written to ";
    ssize_t n = ::write(STDERR_FILENO, kNote, sizeof kNote - 1);
    n = ::write(STDERR_FILENO, g_crashPath, std::strlen(g_crashPath));
    n = ::write(STDERR_FILENO, "\n", 1);
    (void)n;
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void Run(const fuzz::Bytes& input)
{
    // A copy of its own, so reads past the end meet the sanitizer's red zone.
    fuzz::Bytes copy(input);
    g_input = copy.data();
    g_inputSize = copy.size();
    LLVMFuzzerTestOneInput(copy.data(), copy.size());
    g_input = nullptr;
    g_inputSize = 0;
}

// Values that sit on the edges of the integer types the formats use.
constexpr uint64_t kInteresting[] = {0,          1,          0x7F,       0x80,       0xFF,       0x7FFF,
                                     0x8000,     0xFFFF,     0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x7FF8000000000000,
                                     0x7FFFFFFFFFFFFFFF, 0x8000000000000000, 0xFFFFFFFFFFFFFFFF};

fuzz::Bytes Mutate(const fuzz::Bytes& seed, const std::vector<fuzz::Bytes>& seeds, std::mt19937_64& rng)
{
    fuzz::Bytes b = seed;
    auto below = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(rng() % n); };
    const int steps = 1 + static_cast<int>(below(8));
    for (int s = 0; s < steps; ++s) {
        switch (below(8)) {
        case 0: // flip a bit
            if (!b.empty())
                b[below(b.size())] ^= static_cast<uint8_t>(1u << below(8));
            break;
        case 1: // a random byte
            if (!b.empty())
                b[below(b.size())] = static_cast<uint8_t>(rng());
            break;
        case 2: { // an edge value of 1, 2, 4 or 8 bytes
            const size_t width = size_t{1} << below(4);
            if (b.size() >= width) {
                const uint64_t v = kInteresting[below(std::size(kInteresting))];
                std::memcpy(b.data() + below(b.size() - width + 1), &v, width);
            }
            break;
        }
        case 3: // cut the end
            b.resize(below(b.size() + 1));
            break;
        case 4: { // erase a range
            if (b.empty())
                break;
            const size_t at = below(b.size());
            b.erase(b.begin() + static_cast<std::ptrdiff_t>(at),
                    b.begin() + static_cast<std::ptrdiff_t>(at + below(b.size() - at) + 1));
            break;
        }
        case 5: { // repeat a range
            if (b.empty() || b.size() > (1u << 20))
                break;
            const size_t at = below(b.size());
            const size_t n = below(std::min<size_t>(b.size() - at, 4096)) + 1;
            const fuzz::Bytes piece(b.begin() + static_cast<std::ptrdiff_t>(at),
                                    b.begin() + static_cast<std::ptrdiff_t>(at + n));
            b.insert(b.begin() + static_cast<std::ptrdiff_t>(below(b.size() + 1)), piece.begin(), piece.end());
            break;
        }
        case 6: { // splice with another seed
            const fuzz::Bytes& other = seeds[below(seeds.size())];
            const size_t keep = below(b.size() + 1);
            const size_t from = below(other.size() + 1);
            b.resize(keep);
            b.insert(b.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
            break;
        }
        default: // insert random bytes
            for (size_t n = below(16) + 1; n > 0; --n)
                b.insert(b.begin() + static_cast<std::ptrdiff_t>(below(b.size() + 1)), static_cast<uint8_t>(rng()));
            break;
        }
    }
    return b;
}

bool Option(std::string_view arg, std::string_view name, long long* value)
{
    if (arg.substr(0, name.size()) != name)
        return false;
    *value = std::atoll(std::string(arg.substr(name.size())).c_str());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    LLVMFuzzerInitialize(&argc, &argv);
    long long seconds = 3;
    long long runs = -1;
    long long seed = 1;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        long long value = 0;
        if (Option(arg, "-max_total_time=", &value)) {
            seconds = value;
        } else if (Option(arg, "-runs=", &value)) {
            runs = value;
        } else if (Option(arg, "-seed=", &value)) {
            seed = value;
        } else if (arg.substr(0, 17) == "-artifact_prefix=") {
            std::snprintf(g_crashPath, sizeof g_crashPath, "%scrash-input", std::string(arg.substr(17)).c_str());
        } else if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "fuzz: option %s ignored\n", argv[i]);
        } else {
            files.emplace_back(arg);
        }
    }
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        ::signal(s, OnCrash);

    if (!files.empty()) {
        for (const std::string& path : files) {
            std::ifstream in(path, std::ios::binary);
            Run(fuzz::Bytes(std::istreambuf_iterator<char>(in), {}));
            std::fprintf(stderr, "fuzz: ran %s\n", path.c_str());
        }
        return 0;
    }

    const std::vector<fuzz::Bytes> seeds = fuzz::Seeds();
    for (const fuzz::Bytes& s : seeds)
        Run(s);
    if (seeds.empty())
        return 0;
    std::mt19937_64 rng(static_cast<uint64_t>(seed));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    long long done = 0;
    while ((runs < 0 || done < runs) && (runs >= 0 || std::chrono::steady_clock::now() < end)) {
        Run(Mutate(seeds[rng() % seeds.size()], seeds, rng));
        ++done;
    }
    std::fprintf(stderr, "fuzz: %zu seeds and %lld mutated inputs, seed %lld, without a fault\n", seeds.size(), done,
                 seed);
    return 0;
}
