// qvcracknrb's check of one NRB dump file, shared by the program and the
// tests that feed it damaged files.
#pragma once

#include <cstdio>

// Describes the file at path on out; 0 when it is a valid NRB file, else
// -1 after the reason and "<name> is not a valid NRB file" were written.
int cracknrb_check_file(const char *path, int validate_checksums, int check_records, FILE *out);
