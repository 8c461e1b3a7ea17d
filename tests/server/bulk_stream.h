// IMPORT ? INTO: the data streams the clients send, one parameter value per
// execution, read as the server reads them: NRB versions 1 to 3 and 5 as a
// dump, version 4 as header fields and data blocks of text or NRB records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "server/bulk_format.h"
#include "server/bulk_statements.h"

struct sqlite3_stmt;

namespace qvts {

class TablePrivilegeRowsKept;

// One rejected record, as its error text tells it.
struct Rejected {
    std::string code;
    int64_t record = 0; // from 1, over the records read
    int64_t offset = 0; // the record's first byte in the data sent
    int column = 0, field = 0, char_offset = 0;
    std::string text;
    std::string message;
};
std::string rejected_text(const Rejected &r);

class ImportStatement
{
public:
    ImportStatement(BulkEnv &env, std::string target);
    ~ImportStatement();
    ImportStatement(const ImportStatement &) = delete;
    ImportStatement &operator=(const ImportStatement &) = delete;

    // One execution with its parameter value; the reply's exceptions:
    // the counts, a record per rejected record, and the failure if any.
    void execute(const std::string &chunk, std::vector<Exception> *reply);

private:
    enum Mode { kIdle, kUnits, kBlocks, kImport };
    // A failure of the stream itself: nothing of the execution is kept.
    struct Malformed {
        const char *code;
        std::string message;
    };

    bool start_stream(const std::string &chunk, Malformed *bad);
    bool continue_units(const std::string &chunk, size_t from, Malformed *bad);
    bool read_units(Malformed *bad);
    bool read_blocks(const std::string &chunk, size_t pos, Malformed *bad);
    bool read_header_fields(const uint8_t *data, size_t n, int64_t at, Malformed *bad);
    bool read_import_header(const uint8_t *data, size_t n, Malformed *bad);
    bool read_record_block(const uint8_t *data, size_t n, int64_t at, Malformed *bad);
    bool read_compressed_block(const uint8_t *data, size_t n, int64_t at, Malformed *bad);
    bool read_payload(const uint8_t *data, size_t n, bool last, Malformed *bad);
    bool split_text(bool last, Malformed *bad);
    bool split_binary(bool last, Malformed *bad);
    bool records_in(const uint8_t *data, size_t n, uint32_t count, int64_t at, Malformed *bad);

    bool ensure_table(const std::string &create_text, Malformed *bad);
    void text_record(const std::string &bytes, int64_t offset);
    void binary_record(const uint8_t *rec, size_t n, int64_t offset);
    bool admit(); // skip and maximum of the header
    void store(std::vector<Cell> &cells, int64_t record, int64_t offset, const std::string &text, int columns);
    void reject(int64_t record, int64_t offset, const FieldError &e, const std::string &text);
    void reset_stream();

    BulkEnv &env_;
    std::string target_;

    // The table.
    bool have_table_ = false;
    SqlError refusal_;                                   // the session may not write it: the reply's error as it stands
    std::unique_ptr<TablePrivilegeRowsKept> privileges_; // rows of OXA_PRIVS carried into the grants
    std::vector<Target> targets_;
    std::string table_sql_;
    sqlite3_stmt *insert_ = nullptr;
    int insert_columns_ = -1;

    // The stream.
    Mode mode_ = kIdle;
    int version_ = 0;
    bool verify_ = true;
    bool data_checksums_ = true;
    bool header_done_ = false;
    int64_t sent_ = 0;                                    // bytes of the stream's earlier executions
    std::string pending_;                                 // stream bytes not yet made into records
    int64_t pending_offset_ = 0;                          // where pending_[0] stands in the data sent (or the payloads)
    std::vector<std::pair<size_t, int64_t>> pending_map_; // version 1/2: piece starts
    FieldFormat format_;
    bool binary_ = false; // records are NRB records
    TextOptions text_opt_;
    int record_type_ = 0;
    uint32_t terminator_ = '\n';
    int width_ = 0;
    int source_charset_ = 1;
    size_t scan_ = 0; // text records: how far pending_ is scanned
    bool in_quote_ = false;
    int64_t skip_ = 0, max_ = -1, max_errors_ = INT64_MAX;
    int64_t records_ = 0, admitted_ = 0, rejected_ = 0;
    bool stopped_ = false;
    int64_t total_ = 0; // rows of the statement

    // This execution.
    bool interrupted_ = false;
    int64_t rows_ = 0;
    std::vector<Rejected> errors_;
};

} // namespace qvts
