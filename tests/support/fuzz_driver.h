// A small driver for fuzz targets written against libFuzzer's entry point
// (LLVMFuzzerTestOneInput): a fixed number of seeded random mutations of a
// seed corpus, so that the targets run briefly as ordinary tests under the
// sanitizers of the build and longer on demand:
//
//   target [--runs N] [--seconds S] [--seed N] [--max-size N] [FILE|DIR ...]
//
// Files and folders given are added to the built-in seeds; --runs 0 runs the
// seeds alone (to replay an input that failed). In a sanitized build an input
// that makes the program die is written to "crash-<seed>-<run>.bin" in the
// current folder first. Built with clang's -fsanitize=fuzzer and
// QV_LIBFUZZER defined, the target is a libFuzzer target instead.
#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QV_FUZZ_DEATH_CALLBACK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_FUZZ_DEATH_CALLBACK 1
#endif
#endif
#ifdef QV_FUZZ_DEATH_CALLBACK
#include <sanitizer/common_interface_defs.h>
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace fuzz {

using Bytes = std::vector<uint8_t>;

// xorshift64*: the same seed gives the same run everywhere.
struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed ? seed : 0x9E3779B97F4A7C15ull) {}
    uint64_t next()
    {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return s * 0x2545F4914F6CDD1Dull;
    }
    size_t below(size_t n) { return n ? size_t(next() % n) : 0; }
};

inline void put_word(Bytes &b, size_t at, uint32_t w)
{
    for (int i = 0; i < 4 && at + size_t(i) < b.size(); ++i)
        b[at + size_t(i)] = uint8_t(w >> (8 * i));
}

// Mutations that damaged dumps and hostile servers produce: flipped bits,
// bytes and words set to edge values, lengths that lie, cut and grown
// inputs, repeated stretches (deep nesting), pieces of another seed.
inline Bytes mutate(const Bytes &in, const std::vector<Bytes> &seeds, Rng &rng, size_t max_size)
{
    Bytes b = in;
    static const uint8_t edge8[] = {0x00, 0x01, 0x1F, 0x20, 0x3F, 0x7F, 0x80, 0x81, 0x84, 0x85, 0xA0, 0xBF, 0xFE, 0xFF};
    static const uint32_t edge32[] = {0,          1,          3,          4,          16,         0x7F,
                                      0x80,       0xFF,       0x7FFF,     0x8000,     0xFFFF,     0x10000,
                                      0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x00A00000, 70000,      0x40000000};
    int steps = 1 + int(rng.below(4));
    for (int k = 0; k < steps; ++k) {
        size_t n = b.size();
        switch (rng.below(10)) {
        case 0:
            if (n)
                b[rng.below(n)] ^= uint8_t(1u << rng.below(8));
            break;
        case 1:
            if (n)
                b[rng.below(n)] = edge8[rng.below(sizeof edge8)];
            break;
        case 2:
            if (n >= 4)
                put_word(b, rng.below(n - 3) & ~size_t(rng.below(2) ? 3 : 0), edge32[rng.below(sizeof edge32 / 4)]);
            break;
        case 3:
            if (n)
                b.resize(rng.below(n));
            break;
        case 4:
            if (n) {
                size_t at = rng.below(n), len = 1 + rng.below(std::min<size_t>(n - at, 64));
                b.erase(b.begin() + long(at), b.begin() + long(at + len));
            }
            break;
        case 5: {
            size_t at = rng.below(n + 1), len = 1 + rng.below(16);
            Bytes extra(len);
            for (uint8_t &x : extra)
                x = uint8_t(rng.next());
            b.insert(b.begin() + long(at), extra.begin(), extra.end());
            break;
        }
        case 6:
            if (n) {
                // A stretch repeated many times: nesting, endless lists.
                size_t at = rng.below(n), len = 1 + rng.below(std::min<size_t>(n - at, 8));
                Bytes piece(b.begin() + long(at), b.begin() + long(at + len));
                size_t times = 1 + rng.below(300);
                for (size_t t = 0; t < times && b.size() + len <= max_size; ++t)
                    b.insert(b.begin() + long(at), piece.begin(), piece.end());
            }
            break;
        case 7:
            if (!seeds.empty()) {
                const Bytes &other = seeds[rng.below(seeds.size())];
                if (!other.empty()) {
                    size_t from = rng.below(other.size()), len = 1 + rng.below(other.size() - from);
                    size_t at = rng.below(n + 1);
                    b.insert(b.begin() + long(at), other.begin() + long(from), other.begin() + long(from + len));
                }
            }
            break;
        case 8:
            if (n >= 2) {
                size_t a = rng.below(n), c = rng.below(n);
                std::swap(b[a], b[c]);
            }
            break;
        default:
            if (n)
                b[rng.below(n)] = uint8_t(rng.next());
            break;
        }
        if (b.size() > max_size)
            b.resize(max_size);
    }
    return b;
}

inline Bytes read_all(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    std::string t = s.str();
    return Bytes(t.begin(), t.end());
}

inline void add_path(const std::string &path, std::vector<Bytes> *seeds)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        seeds->push_back(read_all(path));
        return;
    }
    std::vector<std::string> names;
    if (DIR *d = opendir(path.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.')
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    for (const std::string &n : names)
        add_path(path + "/" + n, seeds);
}

namespace detail {
inline const Bytes *g_current = nullptr;
inline std::string g_crash_name;
inline void write_current()
{
    if (!g_current)
        return;
    if (FILE *f = fopen(g_crash_name.c_str(), "wb")) {
        fwrite(g_current->data(), 1, g_current->size(), f);
        fclose(f);
        fprintf(stderr, "fuzz: the failing input is in %s\n", g_crash_name.c_str());
    }
}
} // namespace detail

// Runs the target over the seeds, then over `runs` mutations (or until
// `seconds` have passed when that is given). Returns the exit code.
inline int run(int argc, char **argv, std::vector<Bytes> seeds, long default_runs, size_t default_max_size)
{
    long runs = default_runs;
    double seconds = 0;
    uint64_t seed = 20240521;
    size_t max_size = default_max_size;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc)
            runs = atol(argv[++i]);
        else if (a == "--seconds" && i + 1 < argc)
            seconds = atof(argv[++i]);
        else if (a == "--seed" && i + 1 < argc)
            seed = strtoull(argv[++i], nullptr, 10);
        else if (a == "--max-size" && i + 1 < argc)
            max_size = size_t(atol(argv[++i]));
        else
            add_path(a, &seeds);
    }
    if (seeds.empty())
        seeds.push_back(Bytes());
#ifdef QV_FUZZ_DEATH_CALLBACK
    __sanitizer_set_death_callback(detail::write_current);
#endif
    auto attempt = [&](const Bytes &input, long number) {
        detail::g_current = &input;
        detail::g_crash_name = "crash-" + std::to_string(seed) + "-" + std::to_string(number) + ".bin";
        LLVMFuzzerTestOneInput(input.data(), input.size());
        detail::g_current = nullptr;
    };
    for (size_t i = 0; i < seeds.size(); ++i)
        attempt(seeds[i], -long(i) - 1);
    Rng rng(seed);
    auto start = std::chrono::steady_clock::now();
    long done = 0;
    for (;; ++done) {
        if (seconds > 0) {
            if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= seconds)
                break;
        } else if (done >= runs) {
            break;
        }
        const Bytes &base = seeds[rng.below(seeds.size())];
        Bytes input = mutate(base, seeds, rng, max_size);
        attempt(input, done);
    }
    printf("fuzz: %zu seeds and %ld mutations (seed %llu) ran clean\n", seeds.size(), done,
           static_cast<unsigned long long>(seed));
    return 0;
}

} // namespace fuzz
