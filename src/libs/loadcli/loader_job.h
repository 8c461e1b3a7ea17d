// What the loader's front ends (qvloader and the console's load job) share
// around the library: the settings block a front end fills from its
// options or its dialog, the set-up it asks for, the drain of the run's
// diagnostics into its report (counts, reasons, the refused-records file)
// and the figures the report gives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "libs/loadcli/loader_lib.h"
#include "libs/lulcommon/lul_charopt.h"
#include "libs/lulcommon/lul_report.h"

enum loader_format : int {
    LOADER_FORMAT_TABLE = 0, // delimited text, the field format built from the table's columns
    LOADER_FORMAT_USER = 1,  // text described by the front end's format string
    LOADER_FORMAT_NRB = 2,   // an NRB dump, the field format built from its header
};

// One load's settings. An option left unset keeps the library's default.
struct loader_settings {
    std::string table;
    int format = LOADER_FORMAT_TABLE;
    std::string format_string; // LOADER_FORMAT_USER
    std::string charset;       // the name the server is given

    std::optional<int32_t> truncate_table, update_statistics, skip_records, max_records, max_conversion_errors;
    std::optional<int32_t> record_type, record_width, record_terminator, quote_char, no_checksums;
    std::optional<int32_t> naive_delimiting, separator_terminated, pad_short_records, truncate_strings;
    std::optional<int32_t> truncate_long_records, trim_varchars, preserve_leading_spaces, load_no_nulls;
    std::optional<int32_t> blank_as_empty, implied_dp, int_allow_decimals, min_year;
    std::optional<int32_t> decimal_point, thousand_separator, currency_symbol, char_for_unknown;
    std::optional<std::string> date_format, time_format, timestamp_format, null_value;
    // "3, 5,7"; further lists are added to it.
    std::optional<std::string> exclude_fields;
    // A code, or a longer text in the locale's encoding; none: the comma.
    lul_char_value field_separator;

    // Where refused records go: a file, appended to or made anew, and how
    // many it takes (0 all). Empty: nowhere.
    std::string rejects_file;
    bool rejects_append = false;
    int64_t rejects_limit = 0;
};

enum : int {
    LOADER_SETTINGS_NO_MEMORY = -1,     // *failed names the option
    LOADER_SETTINGS_BAD_EXCLUDE = -2,   // not a list of field numbers
    LOADER_SETTINGS_BAD_SEPARATOR = -3, // a long separator the locale cannot read
};

// Sets the context's options from the settings (after loader_init); 0, or
// one of the results above.
int loader_apply_settings(loader_ctx *ctx, const loader_settings *settings, const char **failed);

// The set-up the settings ask for, on the connection and over the input
// (whose NRB header gives an NRB load its format).
int loader_setup_settings(loader_ctx *ctx, void *connection, const loader_settings *settings, loader_input *input);

// Makes the report ready for a run of these settings: no records taken,
// the refused-records file named.
void loader_report_init(lul_report *report, const loader_settings *settings);
// Takes every pending diagnostic into the report, each told to the sink;
// the table's column names are fetched at the first refused record. The
// number taken.
int loader_drain_diags(loader_ctx *ctx, lul_report *report, const lul_sink *sink);

// What a report of the run gives.
struct loader_figures {
    int64_t records;  // records the server took in, as it counted them (-1 unknown)
    int64_t bytes;    // the server's byte progress (-1 unknown)
    int64_t imported; // rows in the table from the load (-1 unknown)
    int64_t skipped;  // records skipped at the start
    int64_t rejected; // refused records, those only counted too
};

void loader_get_figures(loader_ctx *ctx, const lul_report *report, loader_figures *figures);
