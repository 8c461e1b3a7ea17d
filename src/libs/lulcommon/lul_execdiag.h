// The diagnostic records of a statement's last execution as the driver
// hands them out (libs/nrvodbc/execdiag.h): every one, in order, also when
// there are more than the diagnostic list keeps. The loader and the import
// library read an import's rejected records this way.
#pragma once

#include <cstdint>
#include <vector>

#include "libs/nrvodbc/execdiag.h"

struct lul_exec_diag {
    Qv7ExecutionDiag head;
    const char *message;     // NUL-terminated
    const char *record_text; // the rejected record's bytes, or null; a NUL follows them
    std::vector<char> buffer;
};

// Asks the driver to keep the records of the statement's executions for
// lul_exec_diag_next, the rejected import records there only: 1 when it
// does, 0 when it does not know the attribute (its diagnostic list then
// keeps a bounded number of records per call, as for any application).
int lul_exec_diag_take_records(void *stmt);

// 1 and the next record, taken off the statement; 0 when none is left; -1
// when the driver failed to hand it out (its records are on the statement)
// or memory ran out.
int lul_exec_diag_next(void *stmt, lul_exec_diag *diag);

// The record's message as a buffer of the given size receives it from
// SQLGetDiagRec: cut to size - 1 bytes, at a whole UTF-8 character.
void lul_exec_diag_message(const lul_exec_diag *diag, char *buffer, int size);
