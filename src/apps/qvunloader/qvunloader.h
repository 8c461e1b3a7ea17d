// qvunloader: writes a query's result, or a whole table, to a file through
// the unloader library. The program is a thin main over this library, which
// the tests also link.
#pragma once

#include <cstdint>
#include <string>

struct UnloaderLineFigures {
    int64_t records = 0;
    int64_t bytes = 0;
    double speed = 0; // bytes per second; below 1: unknown
    int64_t elapsed_us = 0;
    bool show_timings = false;
};

// A piece formatted at the column, cut at the end of the 79-column line.
void unloader_line_put(std::string &line, int column, const char *format, ...) __attribute__((format(printf, 3, 4)));
// The 79 columns of one redraw.
std::string unloader_line_compose(const UnloaderLineFigures &figures);
// "Time taken: ...\n" in the form the duration calls for.
std::string unloader_duration_text(int64_t microseconds);

int qvunloader_main(int argc, char **argv);
