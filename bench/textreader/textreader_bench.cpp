// Splits a CSV file into fields through the conversion stream and the text
// record reader, touching every character, and prints the rate and the
// peak memory of the process.
//   textreader_bench FILE [CHARSET]
#include "libs/ie/textreader.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

// Times one pass over the file on a single thread: records are pulled until the reader returns 0,
// and one line of space-separated totals goes to stdout, while errors go to stderr.
int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: textreader_bench FILE [CHARSET]\n");
        return 2;
    }
    TextReaderOptions options;
    TextReaderDefaultOptions(&options);
    snprintf(options.charset, sizeof options.charset, "%s", argc > 2 ? argv[2] : "UTF-8");
    // Started before the open and read after the close, so both count towards the time.
    const auto start = std::chrono::steady_clock::now();
    TextReader *reader = TextReaderOpen(nullptr, argv[1], nullptr, &options);
    if (!reader) {
        fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    long long records = 0, fields = 0, chars = 0;
    unsigned long long sum = 0;
    // A negative count reports one record's failure and reading goes on; only 0 ends the loop.
    for (int32_t n; (n = TextReaderReadRecord(reader)) != 0;) {
        if (n < 0) {
            fprintf(stderr, "record %lld: status %d\n", records + 1, n);
            continue;
        }
        ++records;
        fields += n;
        for (int32_t i = 0; i < n; ++i) {
            int32_t length = 0;
            const uint32_t *text = TextReaderFieldText(reader, i, &length);
            chars += length;
            // An empty field has no first or last character to index; a one-character field adds
            // its character twice.
            if (length)
                sum += text[0] + text[length - 1];
        }
    }
    const long long bytes = TextReaderBytesRead(reader);
    TextReaderClose(reader);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // On Linux ru_maxrss is the peak resident size in kilobytes.
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    printf("%lld %.3f %lld %lld %lld %ld %llu\n", bytes, seconds, records, fields, chars, usage.ru_maxrss, sum);
    return 0;
}
