/*
 * Carries one load's settings into a loader context and brings the run's outcome back into a
 * report. The options go in first, since the set-up builds the header it sends from them; then the
 * set-up matching the format is called. The diagnostics queued in the context are drained into the
 * report, and the closing figures combine the context's counters with the report's.
 */
#include "libs/loadcli/loader_job.h"

#include "libs/lulcommon/lul_diag.h"

namespace {

// An unset option makes no call, so the value loader_init gave stays; a value of 0 that was set is
// still passed on.
template <class T, class Setter>
void set(loader_ctx *ctx, const std::optional<T> &value, Setter setter)
{
    if (value)
        setter(ctx, *value);
}

// A text option: false when memory ran out.
bool set_text(loader_ctx *ctx, const std::optional<std::string> &value, int (*setter)(loader_ctx *, const char *),
              const char *name, const char **failed)
{
    if (!value || setter(ctx, value->c_str()) == 0)
        return true;
    *failed = name;
    LUL_DIAG_INTERNAL(&ctx->diag);
    return false;
}

void apply_flags(loader_ctx *ctx, const loader_settings &s)
{
    set(ctx, s.truncate_table, loader_set_truncate_table);
    set(ctx, s.update_statistics, loader_set_update_statistics);
    set(ctx, s.skip_records, loader_set_skip_records);
    set(ctx, s.max_records, loader_set_max_records);
    set(ctx, s.max_conversion_errors, loader_set_max_conversion_errors);
    set(ctx, s.record_type, loader_set_record_type);
    set(ctx, s.record_width, loader_set_record_width);
    set(ctx, s.record_terminator, loader_set_record_terminator);
    set(ctx, s.quote_char, loader_set_quote_char);
    set(ctx, s.no_checksums, loader_set_no_checksums);
    set(ctx, s.naive_delimiting, loader_set_naive_delimiting);
    set(ctx, s.separator_terminated, loader_set_separator_terminated);
    set(ctx, s.pad_short_records, loader_set_pad_short_records);
    set(ctx, s.truncate_strings, loader_set_truncate_strings);
    set(ctx, s.truncate_long_records, loader_set_truncate_long_records);
    set(ctx, s.trim_varchars, loader_set_trim_varchars);
    set(ctx, s.preserve_leading_spaces, loader_set_preserve_leading_spaces);
    set(ctx, s.load_no_nulls, loader_set_load_no_nulls);
    set(ctx, s.blank_as_empty, loader_set_blank_as_empty);
    set(ctx, s.implied_dp, loader_set_implied_dp);
    set(ctx, s.int_allow_decimals, loader_set_int_allow_decimals);
    set(ctx, s.min_year, loader_set_min_year);
    set(ctx, s.decimal_point, loader_set_decimal_point);
    set(ctx, s.thousand_separator, loader_set_thousand_separator);
    set(ctx, s.currency_symbol, loader_set_currency_symbol);
    set(ctx, s.char_for_unknown, loader_set_char_for_unknown);
}

} // namespace

// Stops at the first failure; options applied before it stay in the context.
int loader_apply_settings(loader_ctx *ctx, const loader_settings *s, const char **failed)
{
    // Lets set_text write through failed even when the caller passed null.
    const char *unused = nullptr;
    if (!failed)
        failed = &unused;
    *failed = nullptr;
    apply_flags(ctx, *s);
    if (!set_text(ctx, s->date_format, loader_set_date_format, "date format", failed) ||
        !set_text(ctx, s->time_format, loader_set_time_format, "time format", failed) ||
        !set_text(ctx, s->timestamp_format, loader_set_timestamp_format, "timestamp format", failed) ||
        !set_text(ctx, s->null_value, loader_set_null_value, "null value", failed))
        return LOADER_SETTINGS_NO_MEMORY;
    // Any other kind leaves the comma that loader_init put in place.
    if (s->field_separator.kind == lul_char_value::code) {
        if (loader_set_field_separator(ctx, s->field_separator.code_point)) {
            *failed = "field separator";
            return LOADER_SETTINGS_NO_MEMORY;
        }
    } else if (s->field_separator.kind == lul_char_value::text) {
        // An empty text is refused before the setter sees it; failed stays null on this path.
        if (s->field_separator.bytes.empty() || loader_set_long_field_separator(ctx, s->field_separator.bytes.c_str()))
            return LOADER_SETTINGS_BAD_SEPARATOR;
    }
    if (s->exclude_fields) {
        // The result is a count of the numbers read, 3 for "3, 5,7"; -1 means a malformed list and
        // -2 lack of memory, so -1 is tested first.
        const int rc = loader_set_exclude_fields(ctx, s->exclude_fields->c_str());
        if (rc == -1)
            return LOADER_SETTINGS_BAD_EXCLUDE;
        if (rc < 0) {
            *failed = "excluded field list";
            return LOADER_SETTINGS_NO_MEMORY;
        }
    }
    return 0;
}

int loader_setup_settings(loader_ctx *ctx, void *connection, const loader_settings *s, loader_input *input)
{
    // An NRB load ignores the charset and format string of the settings; a format value not listed
    // here is treated as a table load.
    switch (s->format) {
    case LOADER_FORMAT_NRB:
        return loader_setup_nrb_input(ctx, connection, s->table.c_str(), input);
    case LOADER_FORMAT_USER:
        return loader_setup(ctx, connection, s->table.c_str(), s->charset.c_str(), s->format_string.c_str());
    default:
        return loader_setup_for_table(ctx, connection, s->table.c_str(), s->charset.c_str());
    }
}

void loader_report_init(lul_report *report, const loader_settings *settings)
{
    *report = lul_report();
    lul_rejects_init(&report->rejects, settings->rejects_file.c_str(), settings->rejects_append,
                     settings->rejects_limit);
}

int loader_drain_diags(loader_ctx *ctx, lul_report *report, const lul_sink *sink)
{
    int count = 0;
    lul_diag_record record;
    while (loader_next_diag(ctx, &record)) {
        ++count;
        if (record.kind == LUL_DIAG_CONVERSION && !report->columns_fetched) {
            // Set before the fetch, so that a failed fetch is told once and not repeated for each
            // further refused record.
            report->columns_fetched = true;
            if (!loader_column_names(ctx, &report->columns))
                log_sink_printf(sink, LOG_ERROR, "couldn't get table info.\n");
        }
        lul_report_take(report, &record, ctx->conv.record_terminator, ctx->block_input != 0, sink);
        // The record is filled anew on the next turn, so what it holds is released here.
        lul_diag_record_free(&record);
    }
    return count;
}

void loader_get_figures(loader_ctx *ctx, const lul_report *report, loader_figures *f)
{
    loader_get_counts(ctx, &f->bytes, &f->records);
    int64_t sent = 0;
    // Only the imported total is wanted from this call; the byte count was already stored above.
    loader_get_final_counts(ctx, &sent, &f->imported);
    f->skipped = ctx->skip_records;
    // Asking to skip 10 records of an input that had 4 gives 4. With an unknown count (-1) the
    // requested number stands.
    if (f->records >= 0 && f->skipped > f->records)
        f->skipped = f->records;
    // Refused records the driver kept no details of never reach the report as records, so their
    // number is added here.
    f->rejected = report->rejected + ctx->conversion_errors_unreported;
}
