/*
 * Carries a front end's settings into the unloader context and wraps the calls made around a run.
 * The options go in first, because the set-up builds the export from them. The header row comes
 * after the set-up, which supplies its column names and character set. Failures gather as
 * diagnostics in the context until they are drained into a report.
 */
#include "libs/unloadcli/unloader_job.h"

#include <cerrno>
#include <vector>

#include "libs/lulcommon/lul_diag.h"

namespace {

// An option without a value never reaches its setter, so the value from unloader_init stays, such
// as 44 for the separator.
template <class T, class Setter>
void set(unloader_ctx *ctx, const std::optional<T> &value, Setter setter)
{
    if (value)
        setter(ctx, *value);
}

// An unset option counts as success. The caller's || chain stops at the first false, so *failed
// names the option that failed.
bool set_text(unloader_ctx *ctx, const std::optional<std::string> &value,
              int (*setter)(unloader_ctx *, const char *), const char *name, const char **failed)
{
    if (!value || setter(ctx, value->c_str()) == 0)
        return true;
    *failed = name;
    LUL_DIAG_INTERNAL(&ctx->diag);
    return false;
}

} // namespace

int unloader_apply_settings(unloader_ctx *ctx, const unloader_settings *s, const char **failed)
{
    const char *unused = nullptr;
    // With no place given for the name, a local takes it, so the writes below need no test.
    if (!failed)
        failed = &unused;
    *failed = nullptr;
    set(ctx, s->field_separator, unloader_set_field_separator);
    set(ctx, s->quote_char, unloader_set_quote_char);
    set(ctx, s->naive_delimiting, unloader_set_naive_delimiting);
    set(ctx, s->trim_char, unloader_set_trim_char);
    set(ctx, s->trim_varchar, unloader_set_trim_varchar);
    set(ctx, s->implied_dp, unloader_set_implied_dp);
    if (!set_text(ctx, s->date_format, unloader_set_date_format, "date format", failed) ||
        !set_text(ctx, s->time_format, unloader_set_time_format, "time format", failed) ||
        !set_text(ctx, s->timestamp_format, unloader_set_timestamp_format, "timestamp format", failed) ||
        !set_text(ctx, s->null_value, unloader_set_null_value, "null value", failed))
        return -1;
    return 0;
}

int unloader_setup_settings(unloader_ctx *ctx, void *connection, const unloader_settings *s)
{
    const char *query = s->query.c_str();
    switch (s->format) {
    case UNLOADER_FORMAT_USER:
        return unloader_setup(ctx, connection, query, s->charset.c_str(), s->format_string.c_str(),
                              UNLOADER_MODE_FORMAT);
    case UNLOADER_FORMAT_NRB:
        return unloader_setup_nrb(ctx, connection, query);
    case UNLOADER_FORMAT_COMPRESSED_NRB:
        return unloader_setup_compressed_nrb(ctx, connection, query);
    // Any value outside the three cases above ends here as well.
    default:
        return unloader_setup_default_format(ctx, connection, query, s->charset.c_str());
    }
}

int unloader_write_header(unloader_ctx *ctx, unloader_output *output, int max_size, int *length)
{
    // Without a limit the first try has 200 bytes. A row of 450 returns 450, so the buffer grows
    // to that and the row is made again.
    std::vector<char> header(max_size > 0 ? size_t(max_size) : 200);
    int size = unloader_column_header(ctx, header.data(), int(header.size()));
    if (max_size <= 0 && size > int(header.size())) {
        header.resize(size_t(size));
        size = unloader_column_header(ctx, header.data(), int(header.size()));
    }
    if (length)
        *length = size;
    if (size < 0)
        return UNLOADER_HEADER_FAILED;
    if (size > int(header.size()))
        return UNLOADER_HEADER_TOO_LONG;
    if (size == 0)
        return 0;
    errno = 0;
    // The chunk has no row buffer behind it, so releasing it leaves the bytes alone; header owns
    // them until this function returns.
    auto *chunk = new unloader_chunk{nullptr, reinterpret_cast<unsigned char *>(header.data()), int32_t(size)};
    return output->write(output, chunk) == size ? 0 : UNLOADER_HEADER_UNWRITTEN;
}

int unloader_drain_diags(unloader_ctx *ctx, lul_report *report, const lul_sink *sink)
{
    int count = 0;
    lul_diag_record record;
    while (unloader_next_diag(ctx, &record)) {
        ++count;
        lul_report_take(report, &record, 0, false, sink);
        lul_diag_record_free(&record);
    }
    return count;
}
