// EXPORT: a query's rows as an NRB dump (versions 2, 3 and 5) or as text in
// the field-format language, served as the rows of a cursor, one block (or
// one version 2 unit) per row.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "server/ber.h"
#include "server/bulk_format.h"
#include "server/bulk_statements.h"

struct sqlite3_stmt;

namespace qvts {

class ExportCursor
{
public:
    // Reads the statement text (EXPORT FROM ..., export using ...) and
    // prepares its query; the cursor's columns go to *cols.
    static std::shared_ptr<ExportCursor> create(BulkEnv &env, const std::string &text, std::vector<ColumnDesc> *cols,
                                                SqlError *err);
    ~ExportCursor();
    ExportCursor(const ExportCursor &) = delete;
    ExportCursor &operator=(const ExportCursor &) = delete;

    // OPEN: the export starts (again) from its first row.
    void open();
    // Up to count rows as row elements of a rows reply, then the end of
    // data (or the error) once there are no more.
    void fetch(BerWriter &w, int64_t count);

private:
    enum Shape { kDirect, kText, kNrb, kCompressed };
    ExportCursor() = default;
    bool next_row(std::string *block, int64_t *records, SqlError *err);
    bool next_record(std::string *rec, SqlError *err); // false at the end (or on error)
    std::string header_block() const;

    BulkEnv *env_ = nullptr;
    Shape shape_ = kDirect;
    int version_ = 3;
    sqlite3_stmt *query_ = nullptr;
    std::vector<ColumnDesc> columns_;
    std::vector<NrbColumn> layout_;
    FieldFormat format_;
    int charset_ = 1;
    size_t block_limit_ = 327680;
    bool block_closes_above_ = false;
    std::string create_text_;

    // Where the export stands.
    bool header_sent_ = false;
    bool rows_done_ = false;
    bool finished_ = false;
    std::string carry_; // a record (or version 2 bytes) that did not fit the last row
    int64_t carry_records_ = 0;
    SqlError failure_;
    bool failed_ = false;
};

} // namespace qvts
