// The import library's record path without a server: a CSV file read,
// converted and written as a local NRB file (the text-to-NRB step), the
// file decoded record by record again, and the text reader alone over the
// same CSV as the peer of the conversion. Every malloc, calloc and realloc
// of the process is counted while records move, after a first step has
// grown the buffers. Results are printed, never asserted.
//
//   records_bench CSV NRB
#include "libs/ie/datafile.h"
#include "libs/ie/layout.h"
#include "libs/ie/nrbread.h"
#include "libs/ie/nrbwrite.h"
#include "libs/ie/textreader.h"

#include <sqlext.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
}

namespace {
std::atomic<long> g_allocations{0};
} // namespace

extern "C" void *malloc(size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
extern "C" void *calloc(size_t count, size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
extern "C" void *realloc(void *p, size_t n)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}
extern "C" void free(void *p) { __libc_free(p); }

namespace {

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

RecordLayout *make_layout(uint8_t file_type)
{
    RecordLayout *l = NewRecordLayout(nullptr);
    struct Column {
        int16_t type, prec, scale;
    } columns[] = {{SQL_INTEGER, 4, 0}, {SQL_VARCHAR, 20, 0}, {SQL_DECIMAL, 10, 2},
                   {SQL_DATE, 4, 0},    {SQL_CHAR, 8, 0},     {SQL_DOUBLE, 8, 0}};
    GrowConvDefs(nullptr, l, 6);
    l->file_type = file_type;
    for (int i = 0; i < 6; ++i) {
        ConvDef &d = l->defs[i];
        d.FieldNo = file_type == FILE_CSV ? static_cast<int16_t>(i + 1) : 0;
        d.ColNo = static_cast<int16_t>(i + 1);
        d.ColType = columns[i].type;
        d.ColPrec = columns[i].prec;
        d.ColScale = columns[i].scale;
        d.ColCharset = 1;
        d.Nullable = 1;
        d.DecimalPoint = '.';
        d.UnknownCodepoint = -1;
        d.Name[0] = u'C';
        d.Name[1] = 0;
    }
    l->def_count = 6;
    l->column_count = 6;
    l->nrb_version = 3;
    InitSpaceAndAlign(nullptr, l);
    return l;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: records_bench CSV NRB\n");
        return 2;
    }
    ImpExpHandle *h = static_cast<ImpExpHandle *>(calloc(1, sizeof(ImpExpHandle)));
    h->validity = IMPEXP_VERSION;
    h->kind = OP_IMP_CONV;
    ConvImportState &c = h->conv;
    c.layout = make_layout(FILE_CSV);
    c.record_limit = -1;
    c.error_limit = 1000000;
    TextReaderOptions options;
    TextReaderDefaultOptions(&options);
    snprintf(options.charset, sizeof options.charset, "UTF-8");
    c.reader = TextReaderOpen(h, argv[1], nullptr, &options);
    InitFileDesc(&c.nrb);
    if (!c.reader || SetupFileDesc(h, &c.nrb, argv[2], FILE_WRITE | FILE_REPLACE, nullptr) != 0 ||
        InitNRBWriter(h, &c.nrb, 65536) != 0 || WriteNRBHeader(h, c.layout, &c.nrb) != 0) {
        fprintf(stderr, "cannot start\n");
        return 1;
    }

    // Convert: the first step grows the buffers, the rest are counted.
    int64_t records = 0, total = 0;
    ImportTextToNrbStep(h, 1000, &records);
    total += records;
    const long before = g_allocations.load();
    const double t0 = now();
    int64_t counted = 0;
    int16_t status;
    while ((status = ImportTextToNrbStep(h, 1000, &records)) == 0) {
        counted += records;
    }
    counted += records;
    const double convert = now() - t0;
    const long convert_allocs = g_allocations.load() - before;
    total += counted;
    CloseFileDesc(&c.nrb);
    TextReaderClose(c.reader);
    c.reader = nullptr;

    // The peer: the text reader alone over the same file.
    TextReader *reader = TextReaderOpen(h, argv[1], nullptr, &options);
    const double p0 = now();
    int64_t peer_records = 0;
    while (TextReaderReadRecord(reader) > 0)
        ++peer_records;
    const double peer = now() - p0;
    TextReaderClose(reader);

    // Decode the file written.
    RecordLayout *out = make_layout(FILE_NRB);
    FileDesc in;
    InitFileDesc(&in);
    SetupFileDesc(h, &in, argv[2], FILE_READ, nullptr);
    ReadNRBHeader(h, out, &in);
    for (int i = 0; i < 1000; ++i)
        ReadNRBRecord(h, out, &in);
    const long decode_before = g_allocations.load();
    const double d0 = now();
    int64_t decoded = 1000;
    while (ReadNRBRecord(h, out, &in) == 0)
        ++decoded;
    const double decode = now() - d0;
    const long decode_allocs = g_allocations.load() - decode_before;
    CloseFileDesc(&in);

    printf("records                         %lld (converted %lld, decoded %lld, read by the peer %lld)\n",
           static_cast<long long>(total), static_cast<long long>(counted), static_cast<long long>(decoded),
           static_cast<long long>(peer_records));
    printf("convert CSV to NRB  records/s   %.0f\n", counted / convert);
    printf("text reader alone   records/s   %.0f   (convert/peer time %.2f)\n", peer_records / peer, convert / peer);
    printf("decode NRB          records/s   %.0f\n", (decoded - 1000) / decode);
    printf("allocations per record: convert %.4f, decode %.4f\n", static_cast<double>(convert_allocs) / counted,
           static_cast<double>(decode_allocs) / (decoded - 1000));
    return 0;
}
