/*
 * Creates, finds and releases the driver's environment, connection and descriptor records, and
 * supplies the memory for records and row buffers. The records form a tree under one global
 * environment list, and a handle is accepted only if a walk of that tree under the registry mutex
 * meets its address. A record is therefore filled in before it is linked, and unlinked before its
 * memory is released. Release runs from the leaves up: an environment refuses to go while it has
 * connections, and a connection first drops its statements, then its descriptors. Row buffers live
 * on the heap or in mappings, chosen by size alone.
 */
#include "libs/nrvodbc/handles.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sql.h>

#include "libs/nrvodbc/connect.h"
#include "libs/nrvodbc/debuglog.h"
#include "libs/nrvodbc/desc.h"
#include "libs/nrvodbc/descitem.h"
#include "libs/nrvodbc/odbc_unicode.h"
#include "libs/nrvodbc/profile.h"
#include "libs/nrvodbc/stmt.h"
#include "libs/nrvodbc/tls.h"

namespace {

// Head of the tree that every handle check walks. New environments go in front, and both reads and
// changes happen under registry_mutex.
EnvRecord *g_environments = nullptr;
int g_first_call_done = 0;

} // namespace

// A function-local static is built on first use, so the mutex exists even when another source
// file's static initialiser asks for it, and C++ makes that first construction thread-safe.
DrvMutex &registry_mutex()
{
    static DrvMutex m;
    return m;
}

DrvMutex &init_mutex()
{
    static DrvMutex m;
    return m;
}

DrvMutex &random_selection_mutex()
{
    static DrvMutex m;
    return m;
}

void *AllocMem(EnvRecord *env, DbcRecord *dbc, StmtRecord *stmt, size_t size)
{
    // calloc may return null for a size of 0. Asking for one byte instead keeps null meaning out
    // of memory and nothing else.
    void *p = calloc(1, size ? size : 1);
    if (!p) {
        // Each handle given gets its own diagnostic, so a caller passes only those whose
        // application should see the failure.
        if (stmt)
            post_sqlstate(nullptr, nullptr, stmt, "S1001", 0);
        if (dbc)
            post_sqlstate(nullptr, dbc, nullptr, "S1001", 0);
        if (env)
            post_sqlstate(env, nullptr, nullptr, "S1001", 0);
    }
    return p;
}

namespace {

// Row buffers from this size on are mapped by the driver itself, in whole
// huge pages where the system gives them on request. Every freshly touched
// page costs a fault (on a virtual machine some 20 microseconds, and the
// bulk tools' megabyte of rows touched 256 of them); a huge page is one
// fault. A buffer then grows within its mapping without moving, and never
// through the allocator, which after a large free serves such sizes from
// its heap and copies the whole buffer into new pages to grow it.
constexpr size_t kMappedRowBuffer = size_t(128) << 10;
constexpr size_t kHugePage = size_t(2) << 20;

// The size is the only record of where a buffer came from: 131071 bytes come from malloc, 131072
// from mmap. Allocation, resizing and release must all decide through this test.
bool mapped_row_buffer(size_t size) { return size >= kMappedRowBuffer; }

// Rounds up to whole huge pages: 131072 bytes take 2097152, and 2097153 take 4194304. The length
// is not stored anywhere, so mapping and unmapping both derive it here from the buffer's size.
size_t mapping_length(size_t size) { return (size + kHugePage - 1) / kHugePage * kHugePage; }

void *map_row_buffer(size_t size)
{
    // Mapped a huge page longer than needed, then cut to a huge page's
    // alignment: a huge page must start on one.
    const size_t length = mapping_length(size);
    // mmap promises only ordinary page alignment. The extra huge page ensures that a full length
    // still follows the first huge page boundary, wherever the mapping starts.
    void *mapped = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    char *start = static_cast<char *>(mapped);
    // Rounds up to the next 2 MiB boundary: 0x7f0000123000 becomes 0x7f0000200000, while an
    // address already on a boundary stays as it is.
    char *aligned = reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(start) + kHugePage - 1) & ~(kHugePage - 1));
    if (aligned > start)
        munmap(start, static_cast<size_t>(aligned - start));
    // What follows the aligned part goes back as well. In the example above 0xdd000 bytes are cut
    // in front and 0x123000 behind, together the one spare huge page. The rest is then exactly the
    // length FreeRowBuffer will unmap.
    char *end = start + length + kHugePage;
    if (end > aligned + length)
        munmap(aligned + length, static_cast<size_t>(end - (aligned + length)));
    // This is advice only, so its result is ignored: where huge pages are not to be had, the
    // mapping works with ordinary ones.
    madvise(aligned, length, MADV_HUGEPAGE);
    return aligned;
}

// Uncleared: rows are always written before they are read.
void *new_row_buffer(size_t size)
{
    if (!mapped_row_buffer(size))
        return malloc(size ? size : 1);
    return map_row_buffer(size);
}

} // namespace

void *ResizeRowBuffer(void *old, size_t old_size, size_t size, bool keep)
{
    // Both sizes fit the same mapping, so the block stays where it is: going from 200000 to
    // 1000000 bytes remains within one 2 MiB mapping. The caller records the new size, which still
    // yields the same length at release.
    if (old && mapped_row_buffer(old_size) && mapped_row_buffer(size) &&
        mapping_length(old_size) == mapping_length(size))
        return old;
    // realloc serves only when both sizes are on the heap. A mapped block is unknown to the
    // allocator, and a size that crosses the threshold has to change its kind of memory.
    if (old && keep && !mapped_row_buffer(old_size) && !mapped_row_buffer(size))
        return realloc(old, size ? size : 1);
    void *p = new_row_buffer(size);
    // The old buffer is released only once the new one exists, so on failure the caller still owns
    // the old one with its rows.
    if (p && old) {
        // Copying the smaller of the two sizes keeps a shrinking buffer from being written past
        // its end and a growing one from being read past its old end.
        if (keep)
            memcpy(p, old, old_size < size ? old_size : size);
        FreeRowBuffer(old, old_size);
    }
    return p;
}

void *GrowRowBuffer(DbcRecord *dbc, void *old, size_t old_size, size_t size)
{
    void *p = ResizeRowBuffer(old, old_size, size, false);
    if (!p && dbc)
        post_sqlstate(nullptr, dbc, nullptr, "S1001", 0);
    return p;
}

// The size must be the one the block was last made or resized with. A wrong one could hand a
// mapping to free, or unmap the wrong length.
void FreeRowBuffer(void *block, size_t size)
{
    if (!block)
        return;
    if (mapped_row_buffer(size))
        munmap(block, mapping_length(size));
    else
        free(block);
}

// Releases memory only. Records built with placement new need their destructor run before they
// come here.
void FreeMem(void *block, size_t, int)
{
    free(block);
}

// Takes the address of the pointer so that it can be cleared too, which makes a second call on the
// same field do nothing.
void free_secret(char **text)
{
    if (!text || !*text)
        return;
    // Without volatile the compiler could drop these writes, since the memory is freed right after
    // and not read again.
    volatile char *p = *text;
    while (*p)
        *p++ = 0;
    free(*text);
    *text = nullptr;
}

// ---- validation ----

EnvRecord *check_env_handle(void *handle, int clear)
{
    if (!handle)
        return nullptr;
    std::lock_guard<DrvMutex> lock(registry_mutex());
    // The handle is only compared with listed addresses and not followed, so a stale or foreign
    // pointer gives null instead of a bad read.
    for (EnvRecord *env = g_environments; env; env = env->next) {
        if (env == handle) {
            if (clear)
                clear_call_diags(&env->diags, nullptr, nullptr, nullptr);
            return env;
        }
    }
    return nullptr;
}

DbcRecord *check_dbc_handle(void *handle, int clear)
{
    if (!handle)
        return nullptr;
    std::lock_guard<DrvMutex> lock(registry_mutex());
    for (EnvRecord *env = g_environments; env; env = env->next) {
        for (DbcRecord *dbc = env->connections; dbc; dbc = dbc->next) {
            if (dbc == handle) {
                if (clear)
                    clear_call_diags(&env->diags, &dbc->diags, nullptr, nullptr);
                return dbc;
            }
        }
    }
    return nullptr;
}

// Searches all statements of all connections with the registry mutex held, so the cost grows with
// the number of open statements. Clearing also empties the statement's second list, exec_diags.
StmtRecord *check_stmt_handle(void *handle, int clear)
{
    if (!handle)
        return nullptr;
    std::lock_guard<DrvMutex> lock(registry_mutex());
    for (EnvRecord *env = g_environments; env; env = env->next) {
        for (DbcRecord *dbc = env->connections; dbc; dbc = dbc->next) {
            for (StmtRecord *stmt = dbc->statements; stmt; stmt = stmt->next) {
                if (stmt == handle) {
                    if (clear)
                        clear_call_diags(&env->diags, &dbc->diags, &stmt->diags, &stmt->exec_diags);
                    return stmt;
                }
            }
        }
    }
    return nullptr;
}

DescRecord *check_desc_handle(void *handle, int clear)
{
    if (!handle)
        return nullptr;
    std::lock_guard<DrvMutex> lock(registry_mutex());
    for (EnvRecord *env = g_environments; env; env = env->next) {
        for (DbcRecord *dbc = env->connections; dbc; dbc = dbc->next) {
            for (DescRecord *desc = dbc->descriptors; desc; desc = desc->next) {
                if (desc == handle) {
                    if (clear)
                        clear_call_diags(&env->diags, &dbc->diags, &desc->diags, nullptr);
                    return desc;
                }
            }
        }
    }
    return nullptr;
}

int dbc_is_connected(const DbcRecord *dbc)
{
    if (dbc->session.socket != -1)
        return 1;
    for (const StmtRecord *stmt = dbc->statements; stmt; stmt = stmt->next)
        if (stmt->session && stmt->session->socket != -1)
            return 1;
    return 0;
}

namespace {

// Never blocks and takes nothing from the socket: another thread may be
// reading it.
bool server_end_open(int fd)
{
    if (fd == -1)
        return false;
    pollfd p{fd, POLLIN, 0};
    // A timeout of 0 returns at once. No event means a quiet but open line, and a failed poll
    // counts as open too: only positive evidence makes a socket closed.
    if (poll(&p, 1, 0) <= 0)
        return true;
    // A hangup alone does not decide here, because unread bytes may still be waiting; the peek
    // below settles that.
    if (p.revents & (POLLERR | POLLNVAL))
        return false;
    char c;
    // Peeking leaves the byte for the thread that reads the socket. A result of 0 means that the
    // server has closed its end and everything was read.
    const ssize_t n = recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0)
        return true;
    // Bytes that poll saw may have been taken by another thread before the peek. The line is then
    // merely empty, not closed.
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
}

} // namespace

int dbc_link_alive(const DbcRecord *dbc)
{
    if (server_end_open(dbc->session.socket))
        return 1;
    for (const StmtRecord *stmt = dbc->statements; stmt; stmt = stmt->next)
        if (stmt->session && server_end_open(stmt->session->socket))
            return 1;
    return 0;
}

DrvMutex &stmt_lock_owner(StmtRecord *stmt)
{
    return stmt->lock_owner ? *stmt->lock_owner : stmt->dbc->mutex;
}

// ---- first call ----

void driver_first_call_setup()
{
    // Held for the whole setup, so a second thread making its first call waits until the debug
    // file has been dealt with.
    std::lock_guard<DrvMutex> lock(init_mutex());
    if (g_first_call_done)
        return;
    g_first_call_done = 1;
    registry_mutex();
    ProfileKeyScope profile_keys;
    int debug = NRVGetPrivateProfileBool("ODBC", "QV7ODBCDbg", 0, "odbc.ini", nullptr);
    snprintf(g_debug_banner, sizeof g_debug_banner, "%s %s %s", QV7_DRIVER_VERSION,
             "Copyright (c) Brenvik. All rights reserved.", "Jan 16 2013");
    // When the debug flag is already set, neither the configured file name nor the append setting
    // is read, and the current log stays in use.
    if (debug && !g_debug_flag) {
        char def[1024];
        default_debug_file_name(def, sizeof def);
        NRVGetPrivateProfileString("ODBC", "QV7ODBCDbgFilename", def, g_debug_file_name, sizeof g_debug_file_name,
                                   "odbc.ini", nullptr);
        int append = NRVGetPrivateProfileBool("ODBC", "QV7ODBCDbgAppend", 0, "odbc.ini", nullptr);
        g_debug_flag = 1;
        open_debug_file(g_debug_file_name, append ? "a" : "w");
    }
}

// ---- environments ----

int16_t alloc_environment(EnvRecord **out)
{
    // The driver's own locale object stands for the user's default locale;
    // the host program's global locale is left alone.
    odbc_locale();
    if (!out)
        return SQL_ERROR;
    // No handle exists yet that could carry a diagnostic, so the return code alone reports a
    // failure.
    void *mem = AllocMem(nullptr, nullptr, nullptr, sizeof(EnvRecord));
    if (!mem) {
        *out = nullptr;
        return SQL_ERROR;
    }
    // Placement new runs the constructor of the mutex, which zero-filled memory alone would not
    // do; free_environment calls the destructor to match.
    EnvRecord *env = new (mem) EnvRecord();
    ProfileKeyScope profile_keys;
    char dir[64];
    // The odd default marks a missing key. Only then is Directory read from nrv.ini, with the
    // current directory as the last resort.
    NRVGetPrivateProfileString("Language", "QV7Directory", "NOTACHANCE", dir, sizeof dir, "odbc.ini", nullptr);
    if (strcmp(dir, "NOTACHANCE") == 0) {
        debug_log("failed to find QV7Directory entry - look for Directory in nrv.ini\n");
        NRVGetPrivateProfileString("Language", "Directory", ".", dir, sizeof dir, "nrv.ini", nullptr);
    }
    snprintf(env->message_directory, sizeof env->message_directory, "%s", dir);
    debug_log("Language directory <%s>\n", env->message_directory);
    env->language = NRVGetPrivateProfileInt("Language", "QV7Locale", 4, "odbc.ini", nullptr);
    env->odbc_version = 3;
    {
        // From here on other threads can find the record, so its fields are set beforehand.
        std::lock_guard<DrvMutex> lock(registry_mutex());
        env->next = g_environments;
        g_environments = env;
    }
    *out = env;
    return SQL_SUCCESS;
}

int16_t free_environment(EnvRecord *handle)
{
    EnvRecord *env = check_env_handle(handle, 1);
    if (!env)
        return SQL_INVALID_HANDLE;
    // Connections point back to their environment through env, and that pointer would dangle if
    // the environment went first.
    if (env->connections)
        return post_sqlstate_text(env, nullptr, nullptr, nullptr, "HY010", 0,
                                  "Attempt to free environment handle before all connection handles freed");
    {
        std::lock_guard<DrvMutex> lock(registry_mutex());
        // Walking the links instead of the records lets the head and a middle entry be removed in
        // the same way.
        for (EnvRecord **link = &g_environments; *link; link = &(*link)->next) {
            if (*link == env) {
                *link = env->next;
                break;
            }
        }
    }
    clear_diag_list(&env->diags);
    free(env->data_sources);
    env->~EnvRecord();
    FreeMem(env, sizeof(EnvRecord), MEM_ENV);
    return SQL_SUCCESS;
}

// ---- connections ----

void init_connection(DbcRecord *dbc, int new_record, const char *connection_string)
{
    // A new record has null strings from its zero fill and needs its defaults. A reused one keeps
    // its settings and gives up only the strings of its previous connect.
    if (new_record) {
        dbc->access_mode = 0;
        dbc->login_timeout = 15;
        dbc->txn_isolation = 8;
        static const int32_t defaults[9] = {0, 0, 0, 0, 1, 0, 1, 0, 0};
        memcpy(dbc->stmt_attr_defaults, defaults, sizeof defaults);
        dbc->max_column_name_length = -1;
        dbc->strict_timestamp_scale_checking =
            NRVGetPrivateProfileBool("ODBC", "QV7StrictTimestampScaleChecking", 0, "odbc.ini", connection_string);
    } else {
        free(dbc->data_source);
        free(dbc->user_name);
        free_secret(&dbc->password);
    }
    // A negative version means not known yet; lclGetInfo then asks the server when the version
    // text is wanted.
    dbc->server_version = -1;
    dbc->connection_session_id = -1;
    if (new_record)
        wire_session_init(&dbc->session, dbc, &dbc->request_lock);
    else
        wire_session_reset(&dbc->session);
    // The strings were freed above. Left in place, the pointers would be freed again by the next
    // reset or by lclFreeConnect.
    dbc->data_source = nullptr;
    dbc->user_name = nullptr;
    dbc->password = nullptr;
}

int16_t alloc_connection(EnvRecord *env, DbcRecord **out)
{
    if (!out)
        return post_sqlstate(env, nullptr, nullptr, "HY009", 0);
    *out = nullptr;
    void *mem = AllocMem(env, nullptr, nullptr, sizeof(DbcRecord));
    if (!mem)
        return post_sqlstate(env, nullptr, nullptr, "HY001", 0);
    DbcRecord *dbc = new (mem) DbcRecord();
    init_connection(dbc, 1, nullptr);
    // Missing buffers are how a failed session setup shows. The record is not linked yet, so it is
    // taken down here without touching the registry.
    if (!dbc->session.input || !dbc->session.output) {
        wire_session_free(&dbc->session);
        dbc->~DbcRecord();
        FreeMem(dbc, sizeof(DbcRecord), MEM_DBC);
        return post_sqlstate(env, nullptr, nullptr, "HY001", 0);
    }
    dbc->statement_counter = 1;
    dbc->command_handle_counter = 4;
    dbc->language = env->language;
    dbc->translate_option = 0;
    dbc->key_type = -1;
    dbc->max_nrb_version = 2;
    dbc->max_identifier_length = 32;
    dbc->max_returned_row_size = 65536;
    dbc->cursor_behaviour = 1;
    {
        // The link and the back pointer are set under one lock, so no registry walk meets a
        // connection without its environment.
        std::lock_guard<DrvMutex> lock(registry_mutex());
        dbc->next = env->connections;
        env->connections = dbc;
        dbc->env = env;
    }
    *out = dbc;
    return SQL_SUCCESS;
}

int16_t lclFreeConnect(DbcRecord *dbc)
{
    if (dbc->session.socket != -1) {
        // The server is told the dialogue ends, as SQLDisconnect would.
        debug_log("Calling lclDisconnect for connection handle %p from lclFreeConnect\n", static_cast<void *>(dbc));
        // On SQL_ERROR nothing has been released: the connection stays linked and its handle
        // valid, so the call can be repeated.
        if (lclDisconnect(dbc) == SQL_ERROR) {
            debug_log("lclDisconnect call failed, so returning from lclFreeConnect\n");
            return SQL_ERROR;
        }
    }
    // Statements first: each releases its own descriptors.
    while (dbc->statements)
        lclFreeStmt(dbc->statements, SQL_DROP);
    // Takes the head each time, because release_desc unlinks what it frees and a saved next
    // pointer could go stale.
    while (dbc->descriptors)
        release_desc(dbc->descriptors);
    // Catches a socket that is still open although lclDisconnect did not report SQL_ERROR.
    if (dbc->session.socket != -1) {
        close(dbc->session.socket);
        dbc->session.socket = -1;
    }
    wire_session_free(&dbc->session);
    {
        std::lock_guard<DrvMutex> lock(registry_mutex());
        EnvRecord *env = dbc->env;
        for (DbcRecord **link = &env->connections; *link; link = &(*link)->next) {
            if (*link == dbc) {
                *link = dbc->next;
                break;
            }
        }
    }
    clear_diag_list(&dbc->diags);
    free(dbc->data_source);
    free(dbc->user_name);
    free_secret(&dbc->password);
    free_secret(&dbc->key_pass_phrase);
    free_private_key(dbc->private_key);
    dbc->private_key = nullptr;
    dbc->~DbcRecord();
    FreeMem(dbc, sizeof(DbcRecord), MEM_DBC);
    return SQL_SUCCESS;
}

// ---- descriptors ----

int16_t alloc_explicit_desc(DbcRecord *dbc, DescRecord **out)
{
    if (!out)
        return post_sqlstate(nullptr, dbc, nullptr, "HY009", 0);
    *out = nullptr;
    if (!dbc_is_connected(dbc))
        return post_sqlstate(nullptr, dbc, nullptr, "08003", 0);
    // The zero-filled memory is used as it comes, without a constructor, and release_desc runs no
    // destructor. A member that needs either would require a change in both places.
    DescRecord *desc = static_cast<DescRecord *>(AllocMem(nullptr, dbc, nullptr, sizeof(DescRecord)));
    if (!desc)
        return post_sqlstate(nullptr, dbc, nullptr, "HY001", 0);
    desc->array_size = 1;
    desc->bind_type = 0;
    {
        std::lock_guard<DrvMutex> lock(registry_mutex());
        desc->next = dbc->descriptors;
        dbc->descriptors = desc;
        desc->dbc = dbc;
    }
    *out = desc;
    return SQL_SUCCESS;
}

int16_t free_explicit_desc(DescRecord *handle)
{
    DescRecord *desc = check_desc_handle(handle, 1);
    if (!desc)
        return SQL_INVALID_HANDLE;
    release_desc(desc);
    return SQL_SUCCESS;
}

void release_desc(DescRecord *desc)
{
    DbcRecord *dbc = desc->dbc;
    {
        std::lock_guard<DrvMutex> lock(registry_mutex());
        for (DescRecord **link = &dbc->descriptors; *link; link = &(*link)->next) {
            if (*link == desc) {
                *link = desc->next;
                break;
            }
        }
    }
    // Row descriptors pair IRD with ARD, parameter descriptors IPD with APD. When the
    // implementation side goes, the connection's remaining descriptors are passed on to have their
    // items of the partner kind unbound. The descriptor itself is already unlinked, so the walk
    // does not meet it.
    if (desc->kind == DESC_KIND_IRD || desc->kind == DESC_KIND_IPD) {
        uint32_t partner = desc->kind == DESC_KIND_IRD ? DESC_KIND_ARD : DESC_KIND_APD;
        for (DescRecord *d = dbc->descriptors; d; d = d->next)
            unbind_desc_items(d, partner);
    }
    free_desc_items(desc);
    clear_diag_list(&desc->diags);
    FreeMem(desc, sizeof(DescRecord), MEM_DESC);
}
