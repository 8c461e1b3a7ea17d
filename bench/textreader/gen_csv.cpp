// Writes a UTF-8 CSV file of about the given size: an id, a quoted name with
// accented letters and now and then a doubled quote or a comma, a plain
// word, an amount, a date and a quoted note with a euro sign.
//   gen_csv FILE MEGABYTES
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: gen_csv FILE MEGABYTES\n");
        return 2;
    }
    FILE *out = fopen(argv[1], "wb");
    if (!out) {
        perror(argv[1]);
        return 1;
    }
    const long long target = atoll(argv[2]) * 1048576LL;
    static const char *const names[] = {"Zoë Martín", "Ana \"\"Nana\"\" Souza", "Jürgen Weiß", "Chloé, Paris",
                                        "Ola Nordmann", "Søren Kierkegård"};
    static const char *const words[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot"};
    std::string line;
    long long written = 0;
    unsigned seed = 12345;
    for (long long id = 1; written < target; ++id) {
        seed = seed * 1103515245u + 12345u;
        const unsigned r = seed >> 8;
        char buffer[256];
        int n = snprintf(buffer, sizeof buffer, "%lld,\"%s\",%s,%u.%02u,20%02u-%02u-%02u,\"note %u costs %u \u20ac\"\n", id,
                         names[r % 6], words[(r >> 3) % 6], r % 100000, r % 100, r % 30, 1 + r % 12, 1 + r % 28,
                         r % 1000, r % 500);
        fwrite(buffer, 1, static_cast<size_t>(n), out);
        written += n;
    }
    fclose(out);
    return 0;
}
