// Lua's writes to the C library's stdout and stderr, routed to std::cout and
// std::cerr so that a host (the console) can redirect them into its log.
// Other files are written as the C library writes them.
#pragma once

#include <cstddef>
#include <cstdio>

// Formats and writes to std::cout (stdout) or std::cerr (stderr), however
// long the text; the text's length, or -1 when the stream has failed.
int redirect_fprintf(FILE *file, const char *format, ...) __attribute__((format(printf, 2, 3)));
// Writes every byte, NULs included; count, or 0 when the stream has failed.
size_t redirect_fwrite(const void *data, size_t size, size_t count, FILE *file);
// redirect_fprintf to std::cout.
int redirect_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
