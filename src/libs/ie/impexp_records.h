// Import/export library: the records its routines share.
//
// Every routine of the library takes the transfer handle first; the handle
// holds the server session, the files, the record layout and the settings of
// one import or export, its per-step counters and its message queue. The
// records are plain data: the handle is allocated zero-filled, and a zero
// field means "none" unless a comment says otherwise.
#pragma once

#include "libs/ie/impexp.h"
#include "libs/lulcommon/lul_diag.h"

#include <sql.h>

#include <cstdint>
#include <cstdio>

class DirectFile;        // an output file written past the page cache
struct TextReader;       // the text record reader
struct CharsetTranslation; // a server-defined character set's translations

// ---- operation kinds, states and trace bits -------------------------------------

enum : int16_t {
    OP_IMP_CONV = 1,         // text file to a local NRB file
    OP_IMP_CONV_LOAD = 2,    // text file converted and loaded
    OP_IMP_LOAD = 3,         // NRB file loaded as it stands
    OP_EXP_UNLOAD = 4,       // table to an NRB file
    OP_EXP_UNLOAD_CONV = 5,  // table to a text file
    OP_EXP_CONV = 6,         // local NRB file to a text file
    OP_IMP_WRAP = 7,         // text file wrapped unconverted into a local NRB file
    OP_IMP_SERVER_CONV = 8,  // text file sent for the server to convert and load
    OP_KIND_COUNT = 9,
};

enum : int16_t {
    HANDLE_ALLOCATED = 1, // set-up not finished, or failed
    HANDLE_SET_UP = 2,
    HANDLE_RUNNING = 3,
    HANDLE_EXHAUSTED = 4, // the next step returns -3
};

enum : int16_t {
    TRACE_SESSION = 0x1,  // connect, commit, rollback, disconnect
    TRACE_ROUTINES = 0x2, // entry and exit lines of the library's routines
    TRACE_MESSAGES = 0x4, // the message queue
    TRACE_COLUMNS = 0x8,  // column descriptions
    TRACE_NRB_READ = 0x10,  // NRB buffers and the record decoder
    TRACE_NRB_WRITE = 0x20, // NRB writing and huge blocks
    TRACE_IMPORT = 0x80,  // direct import, checkpoints and import error rows
    TRACE_ALL = 0x7fff,   // what the job's TRACE option switches on
};

// The library version; it also marks a live handle.
constexpr int32_t IMPEXP_VERSION = 70902;

// ---- messages -------------------------------------------------------------------

// A queued message is the one diagnostic record of the client libraries,
// of the message kind with its number and type; the queue is their list,
// whose internal-error mark is the flag of a message that could not be
// queued for lack of memory.
using MsgNode = lul_diag_record;
using MsgQueue = lul_diag;

// ---- record locations -------------------------------------------------------------

// Where the record being processed lies, for the location line of
// record-level messages and the bad-record list.
struct RecordLocation {
    int64_t line_number;   // line of the record in a text file
    int64_t record_number; // 1-based record number
    int64_t record_offset; // byte offset at which the record starts
};

// The text reader fills a location through this (set on the handle
// together with the reader).
typedef void (*ReaderLocationFn)(const TextReader *reader, RecordLocation *location);

// One rejected record of a text import: enough to find it again.
struct BadRecordEntry {
    int64_t record_number;
    int64_t record_offset;
};

// Records the server reported it could not import.
struct RejectedRecord {
    int64_t record_number; // -1 when the server gave none
    int64_t record_offset; // -1 when the server gave none
    char *text;            // the raw bytes with a NUL after them
    int32_t length;        // bytes, without the NUL
};

struct RejectedRecordList {
    RejectedRecord *records;
    int32_t count;
    int32_t capacity;
};

// ---- settings ---------------------------------------------------------------------

struct TextReaderOptions {
    int32_t separator;  // code point, default ','
    int32_t terminator; // code point ending a record, default line feed
    int32_t naive_delimiting;
    int32_t preserve_spaces;
    char charset[64]; // empty: the stream's default
};

struct CharsetSettings {
    char source_charset[64];
    int32_t reserved; // always 0
    int32_t separator;
    int32_t naive_delimiting;
    void *buffers[4]; // owned, freed together
    int32_t buffer_sizes[4];
};

struct ImportConvSettings {
    int16_t Century; // CENTURY_BASE, 0 when not given
    uint8_t LoadNoNulls;
    uint8_t ImpliedDp;
    uint8_t Truncate;
    uint8_t TruncateRows;
    uint8_t ZeroLengthStrings;
    uint8_t CreateTable;
    uint8_t IgnoreWarnings;
    uint8_t NamesInHeader;
    uint8_t ParameterisedInserts;
    uint8_t WriteImportErrors;
    uint8_t SeparatorTerminated;
    uint8_t PadShortRows;
    uint8_t StrictDecimals; // NO_DECIMAL_TRUNCATION
    int32_t SampleRecords;
    int32_t SampleBytes;
    int32_t VarcharThreshold;
    int32_t MaxRecordLength;
    char *TableName;      // borrowed from the job block
    char *ColumnNameFile; // borrowed
    char *ColumnTypes;    // borrowed
};

struct ExportConvSettings {
    uint8_t TrimChars;
    uint8_t ConversionFlag; // stored, read by nothing
    uint8_t TrimVarchars;
    uint8_t ImpliedDp;
    int32_t QuotingMode; // NAIVE_DELIMITING: 0, 1 or 2
    char charset[64];
};

// ---- record layout ------------------------------------------------------------------

// File kinds of a layout.
enum : uint8_t {
    FILE_UDF = 0, // fixed-width fields
    FILE_NRB = 1,
    FILE_CSV = 2,
};

struct ImpExpHandle;
struct ConvDef;

// A field converter: leaves the field's bytes in the definition's buffers;
// 0, or -2 after a record-level message.
typedef int16_t (*FieldConverter)(ImpExpHandle *handle, ConvDef *def);

// One conversion definition: a file field paired with a table column.
struct ConvDef {
    int16_t FieldNo;  // 1-based; 0 when the column has no file field
    int16_t ColNo;    // 1-based; 0 when the field has no column
    uint8_t FieldType;
    int16_t FieldLen; // characters, or bytes of binary and packed fields
    uint8_t FieldCharset;
    uint8_t Endian; // 1: big-endian integers, leading sign of packed decimals
    uint8_t Terminator;
    uint8_t PrefixSize; // 1, 2 or 4 for length-prefixed fields
    int16_t ColType;    // ODBC SQL type of the column
    int16_t ColPrec;    // length or precision
    int16_t ColScale;
    uint8_t Nullable;
    int16_t Alignment; // padding the next column needs in the binary row

    void *FieldData; // the field's text (32-bit code points when reading)
    int32_t FieldChars;
    int32_t FieldCapacity; // bytes
    unsigned char *ColData;  // the column's binary value
    int32_t ConvLen;         // VARCHAR: bytes of the value in the column's set

    char16_t Name[129]; // UTF-16, NUL-terminated
    uint8_t SetNull;    // the current value is NULL
    uint8_t Excluded;   // keeps its position, takes no data
    char DecimalPoint;
    char ThousandsSeparator;
    int32_t ColCharset;
    int32_t UnknownCodepoint;
    const CharsetTranslation *Translation; // null for the built-in sets
    FieldConverter ToColumn;
    FieldConverter ToField;

    // The NRB record decoder's VARCHAR bookkeeping: the value's position in
    // the record and the next definition whose data is still to come.
    int32_t VarOffset;
    ConvDef *NextPending;
};

struct ConvFormats {
    char *DateFormat; // owned copies, null when none
    char *TimeFormat;
    char *TimestampFormat;
};

struct RecordLayout {
    uint8_t file_type; // FILE_UDF, FILE_NRB, FILE_CSV
    uint8_t file_charset;
    int16_t def_count;
    int16_t field_count; // 0 for CSV
    int16_t column_count;
    ConvDef *defs;
    int32_t def_capacity;
    ConvDef **by_field; // indexed by field number - 1; null when no fields
    char *null_text;
    ConvFormats formats;
    int32_t separator;
    int32_t nrb_version;
    uint8_t optimise_setup;
    uint8_t trim_varchars;
    uint8_t naive_delimiting;
    uint8_t preserve_spaces;
    char *decimal_points;       // one character per column
    char *thousands_separators; // one character per column
    int32_t terminator;
    int32_t currency_symbol;
    int32_t unknown_codepoint;
};

// ---- data files ------------------------------------------------------------------

// Open-mode bits of a data file.
enum : uint8_t {
    FILE_READ = 0x01,
    FILE_WRITE = 0x02,
    // Written front to back and read by no one until closed: past the page
    // cache, through a DirectFile (an export's output).
    FILE_DIRECT = 0x04,
    FILE_CREATE_NEW = 0x20, // an existing file must be empty
    FILE_APPEND = 0x40,
    FILE_REPLACE = 0x80,
};

// Codes of FileDesc::error besides the C library's error numbers (which
// are positive).
enum : int32_t {
    NRB_ERR_SEND_FAILED = -1, // a send to the server failed; its message is posted
    NRB_ERR_TRUNCATED = -995, // the data ended inside a block, a unit or a record
    NRB_ERR_NO_MEMORY = -996, // message 101 is posted
    NRB_ERR_END = -997,       // the end of the data
    NRB_ERR_SERVER = -998,    // the server's block was not delivered or too short; posted
    NRB_ERR_CHECKSUM = -999,  // a block or unit whose checksum does not match
};

// What the server answered to the blocks sent for kinds 7 and 8.
struct NrbSendContext {
    int64_t rows;                // rows imported; -1 once the server gave no count
    int64_t byte_progress;       // input bytes the server has consumed
    int64_t total_records;       // records the server has read; -1 unknown
    RejectedRecordList rejected; // records it refused, until they are written out
};

// A data file, a standard stream or the server's stream of NRB data. Values
// are written little-endian whatever the machine. A descriptor starts
// zero-filled and is made ready by InitFileDesc (datafile.h).
struct FileDesc {
    char *name; // "stdin" for standard input, null for server data
    FILE *stream; // null: the data comes from or goes to the server
    DirectFile *direct; // behind stream when it writes past the page cache
    uint8_t named_file; // 0: a standard stream, never closed here
    uint8_t at_eof;
    int32_t error;               // 0, a C error number, or NRB_ERR_*
    int64_t record_count;        // records written or read so far
    int64_t record_start_offset; // where the current record started
    int64_t byte_count;          // bytes read from the stream (or written to it)

    // Block buffer: NRB version 3 blocks, the IMPORT stream, text output.
    unsigned char *out_buffer;
    int32_t out_length;
    int32_t out_capacity;
    int32_t nrb3_block_start;        // -1 when no block is open
    int32_t nrb3_open_block_type;    // -1 when no block is open
    int32_t nrb3_header_field_start; // -1 when no header field is open

    // The version 1 unit writer's buffer (fill is the next write position,
    // 4 at the start of a unit run), a direct load's chunk, or the decoding
    // reader's refill buffer (read_pos the next byte).
    unsigned char *buffer;
    int32_t buffer_size;
    int32_t fill;
    int32_t read_pos;
    int32_t buf_ptr;      // fill position while a chunk is assembled
    SQLLEN param_length;  // length of the IMPORT data parameter sent

    // Reading NRB data.
    uint8_t started;   // the stream's first words have been read
    uint8_t no_verify; // mark the version word: checksums need not be verified
    uint8_t pending;   // a block header is held back for the next chunk
    uint8_t in_record; // the decoder is inside a record (an end there is a truncation)
    int32_t nrb_version;     // as found at the start of the stream
    uint32_t unit_checksum;  // given checksum of the current version 1/2 unit
    uint32_t unit_running;   // running checksum of its data so far
    int32_t unit_left;       // data bytes left in it (0: none open)
    int32_t pending_type;
    int32_t pending_length;
    uint32_t pending_checksum;
    int32_t chunk_records;      // records of the chunk; -1 for versions 1 and 2
    int32_t server_nrb_version; // the highest version the server accepts

    // Writing rows: the variable part of the row being written.
    unsigned char *var_buffer;
    int32_t var_capacity;
    NrbSendContext *send; // kinds 7 and 8: what each send reports; null: nothing kept
    int32_t sends;        // executions of the IMPORT statement with this data
};

// The location of export records: the output descriptor's record count and
// the offset at which its current record started.
void FileDescLocation(const FileDesc *file, RecordLocation *location);

// ---- export fetch block ---------------------------------------------------------------

// One block of the server's export stream, reused from call to call.
struct ExportBlock {
    unsigned char *data;
    int32_t capacity;
    int32_t length;
};

struct ExportFetchEntry {
    int16_t status; // of the entry's last fetch
    ExportBlock block;
};

struct ExportFetchBlock {
    ImpExpHandle *handle;
    ExportParams *params;
    ExportFetchEntry entries[1];
};

constexpr int32_t EXPORT_FETCH_BUFFER = 524288;
constexpr int32_t EXPORT_PREFETCH_BUFFER = 2 * EXPORT_FETCH_BUFFER;

// ---- transfer handle -------------------------------------------------------------------

// The checkpoint row of a convert-and-load import: the prepared update on a
// statement of its own, and the two values bound to it (the record count
// and the data file's byte offset, -1 when the reader gives none).
struct CheckpointState {
    SQLHSTMT stmt;
    int64_t record_number;
    int64_t file_offset;
};

struct SentRecordLog;

// Kinds 1 and 2: a text file converted record by record.
struct ConvImportState {
    TextReader *reader;
    ReaderLocationFn reader_location;
    FILE *rejected_file;
    FileDesc nrb;                 // kind 1: the local NRB file; kind 2: what is sent
    unsigned char *work_buffer;   // 32000 bytes
    ImportConvSettings settings;
    RecordLayout *layout;
    int64_t record_limit;
    int64_t error_limit;
    int64_t error_log_limit;
    BadRecordEntry *bad_records;
    int32_t bad_count; // rises past bad_max: the entries beyond it are not kept
    int32_t bad_capacity;
    int32_t bad_max;
    char *job_name;
    char *schema_prefix;
    char *checkpoint_name; // kind 2
    int64_t records_read;
    int32_t server_nrb_version;
    int32_t checkpoint_freq;
    int32_t checkpoint_period;
    CheckpointState *checkpoint;
    SentRecordLog *sent_log; // kind 2: the records in the server's hands, for its import error records
};

// Kinds 3 and 8: a file loaded through the server's direct import.
struct LoadState {
    FileDesc input;
    unsigned char params_area[160];
    char *stdio_buffer; // 8192 bytes
    int32_t server_nrb_version;
    uint8_t server_converts;
    uint8_t dump_blocks;
    FileDesc raw_output;        // kind 8: the raw-data blocks sent
    NrbSendContext send;        // kind 8: what the server answered to them
    RecordLayout *layout;       // kind 8
    TextReaderOptions text_options;
    FILE *rejected_file;
    // Kind 3: the bytes of the stream sent so far, and the chunk being
    // sent when it goes as read (null otherwise), so that a record the
    // server refuses without giving its bytes is taken from there.
    int64_t sent_bytes;
    const unsigned char *sent_chunk;
    int32_t sent_chunk_length;
    int64_t sent_chunk_offset;
    // Versions 1 and 2 go on from one chunk into the next after its
    // checksum word: the end of the chunk sent before, where a record that
    // goes on into this one begins (allocated, at most 32772 bytes).
    unsigned char *sent_tail;
    int32_t sent_tail_length;
    int32_t sent_chunk_skip; // the chunk's bytes before its continuation
};

// Kinds 4, 5 and 6.
struct ExportState {
    FileDesc output;
    FileDesc input; // the server's export stream, or the local NRB file
    ExportConvSettings settings;
    RecordLayout *layout;
    int64_t record_limit;
    int64_t error_limit;
    int64_t error_log_limit;
    int64_t error_count;
    void *converter; // iconv_t from UTF-16LE to the output set; null: none
    // The output sets written without the converter: 0 none (the converter
    // writes), 1 UTF-8, 2 ASCII.
    uint8_t direct_output;
    // An export that replaces a file writes output.name beside it and
    // renames it over final_name only once the export has succeeded.
    char *final_name;
    uint8_t succeeded;
};

// Kind 7.
struct WrapState {
    FILE *input;
    FILE *own_input; // the input when the set-up opened it
    FILE *rejected_file;
    FileDesc nrb;
    unsigned char *read_buffer; // 307200 bytes, allocated by the first step
};

struct ImpExpHandle {
    int32_t validity; // IMPEXP_VERSION while the handle is live
    int32_t server_version;
    int16_t kind;
    MsgQueue messages;
    int16_t state;

    ImportParams *import_params; // the job block of an import kind
    ExportParams *export_params; // of an export kind

    ConvImportState conv; // kinds 1, 2
    LoadState load;       // kinds 3, 8
    ExportState exp;      // kinds 4, 5, 6
    WrapState wrap;       // kind 7

    SQLHENV env;
    SQLHDBC dbc;
    SQLHSTMT stmt;
    // The driver hands out every record of an execution of stmt
    // (lul_execdiag.h): an import's rejected records come from there.
    uint8_t execution_diags;

    int16_t trace;

    // Counters of the last import step.
    int64_t step_extra_fields;
    int64_t step_lacking_fields;
    int64_t step_blank_lines;
    int64_t step_continued_lines;
    int64_t step_loaded;
    int64_t step_read; // records a direct NRB step sent, refused ones too; -1 uncounted
    int64_t error_records; // running count of rejected records

    int32_t excluded_count;
    int32_t *excluded_columns; // ascending, 1-based

    uint8_t nrb_file;     // a direct NRB transfer
    FILE *message_stream; // set-up warnings printed at once; null: none

    uint8_t left_justify_integers;
    uint8_t allow_query_queueing;
    int32_t fetch_cursor; // -1 until the first fetch
    ExportFetchBlock *fetch;

    ImpExpFileStatus *file_status; // of the run, while the set-up runs
    uint8_t restarting;            // an import resumed from its checkpoint
    int64_t last_checkpoint_time;  // seconds; 0 until the first step
    int64_t checkpoint_records;    // reader's record count at the last checkpoint
    int32_t row_size;              // the layout's binary row size

    // The location an ERROR message names instead of the reader's current
    // one (a record the server refused); a line number below 0 names none.
    const RecordLocation *message_location;
    // A delete-mode import without checkpoints: the rows deleted are
    // committed together with the rows imported.
    uint8_t hold_delete;
    // The rejected-rows file as opened by the set-up; created: it did not
    // exist before and is not appended to, so it goes again when it stays
    // empty.
    char *rejected_name;
    uint8_t rejected_created;
};

// ---- the kinds' set-up and release ------------------------------------------------------

// The set-up of a kind connects, opens the files and builds the layout; it
// runs once the handle exists. The release of a kind closes and frees what
// its set-up and steps opened (the size check of the data file included)
// before the handle's common parts go. An entry without a set-up refuses the
// kind with message 151.
struct ImpExpKindRoutines {
    int16_t (*set_up)(ImpExpHandle *handle);
    int16_t (*release)(ImpExpHandle *handle, ImpExpFileStatus *file_status);
};

extern const ImpExpKindRoutines g_ImpExpKinds[OP_KIND_COUNT];

// Closes the handle: the queued messages are dropped, the kind releases its
// state, the session ends and the handle is freed, whatever the outcome.
// Messages posted while closing are moved to *closing when it is given.
int16_t ImpExpFreeHandleKeep(ImpExpHandle *handle, ImpExpFileStatus *file_status, MsgQueue *closing);
void ImpExpCloseHandleKeep(ImpExpHandle **handle, ImpExpFileStatus *file_status, MsgQueue *closing);

// Posts 260 or 261 when the data file's size differs from the size at the
// start; returns the posted message's status, or 0.
int16_t CheckFileSizeAtEnd(ImpExpHandle *handle, const ImpExpFileStatus *file_status, const char *path);
// Reads the data file's size into the record at the start (-1 when unknown
// or when the path is "-").
void ReadStartFileSize(ImpExpFileStatus *file_status, const char *path);

// The bad-record list of kinds 1 and 2, capacity 16 at first.
int16_t InitBadRecordList(ImpExpHandle *handle, int32_t max_entries);

// The export fetch block of kinds 4 and 5.
int16_t AllocExportFetchBlock(ImpExpHandle *handle);
void FreeExportFetchBlock(ImpExpHandle *handle);

// Ends the session: rolls back what was not committed, disconnects and
// frees the ODBC handles. Always 0.
int16_t DoDisconnect(ImpExpHandle *handle);
