// qvloader: loads a text file or an NRB dump into one table through the
// loader library. The program is a thin main over this library, which the
// tests also link.
#pragma once

#include <cstdint>
#include <string>

// The 80-column progress line and its cursor.
struct LoaderLine {
    char text[81];
    int cursor;
};

void loader_line_clear(LoaderLine *line);
// Places a formatted piece at the column; nothing when it does not fit in
// what is left of the 80 columns.
void loader_line_put(LoaderLine *line, int column, const char *format, ...) __attribute__((format(printf, 3, 4)));

// What one redraw shows.
struct LoaderLineFigures {
    int64_t records;
    int64_t rejected;
    int64_t bytes;
    double speed;         // bytes per second; below 1: unknown
    int64_t total;        // expected bytes; negative: unknown
    int64_t elapsed_us;   // shown with show_timings
    bool show_timings;
};

void loader_line_compose(LoaderLine *line, const LoaderLineFigures &figures);

// "1h01m40.00s", "1m15.00s", "5.00s" from microseconds.
std::string loader_duration_text(int64_t microseconds);

// The character-set name the server is given for -c (null: none given).
std::string loader_charset_name(const char *given);

int qvloader_main(int argc, char **argv);
