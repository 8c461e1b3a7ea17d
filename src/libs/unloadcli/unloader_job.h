// What the unloader's front ends (qvunloader and the console's unload job)
// share around the library: the settings block a front end fills, the
// set-up it asks for, the header row of column names written where the
// data go, and the drain of the run's diagnostics into its report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "libs/lulcommon/lul_report.h"
#include "libs/unloadcli/unloader_lib.h"

enum unloader_format : int {
    UNLOADER_FORMAT_DEFAULT = 0, // the library's delimited text
    UNLOADER_FORMAT_USER = 1,    // text by the front end's format string
    UNLOADER_FORMAT_NRB = 2,
    UNLOADER_FORMAT_COMPRESSED_NRB = 3,
};

// One unload's settings. An option left unset keeps the library's default.
struct unloader_settings {
    std::string query;
    int format = UNLOADER_FORMAT_DEFAULT;
    std::string format_string; // UNLOADER_FORMAT_USER
    std::string charset;
    bool include_header = false; // UNLOADER_FORMAT_DEFAULT only

    std::optional<int32_t> field_separator, quote_char, naive_delimiting, trim_char, trim_varchar, implied_dp;
    std::optional<std::string> date_format, time_format, timestamp_format, null_value;
};

// Sets the context's options from the settings (after unloader_init); 0,
// or -1 when memory ran out, *failed naming the option.
int unloader_apply_settings(unloader_ctx *ctx, const unloader_settings *settings, const char **failed);

// The set-up the settings ask for, on the connection.
int unloader_setup_settings(unloader_ctx *ctx, void *connection, const unloader_settings *settings);

enum : int {
    UNLOADER_HEADER_FAILED = -1,    // the library made no row (its reason is a diagnostic)
    UNLOADER_HEADER_TOO_LONG = -2,  // longer than the front end takes
    UNLOADER_HEADER_UNWRITTEN = -3, // the output refused it (errno tells why)
};

// Writes the column names of the set-up query through the output, so that
// the row goes where the data go. max_size: the longest row taken (a
// longer one is refused); 0 takes any. 0, or one of the results above.
int unloader_write_header(unloader_ctx *ctx, unloader_output *output, int max_size, int *length);

// Takes every pending diagnostic into the report, each told to the sink.
// The number taken.
int unloader_drain_diags(unloader_ctx *ctx, lul_report *report, const lul_sink *sink);
