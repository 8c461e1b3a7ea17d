// Settings lookup: the connection string first, then the named section of
// the data-source store, then its [ODBC] section, then the default.
#pragma once

int GetKeyFromConnectionString(const char *key, char *dst, int size, const char *connection_string, int *error);
int NRVGetPrivateProfileString(const char *section, const char *key, const char *def, char *dst, int size,
                               const char *file, const char *connection_string);
int NRVGetPrivateProfileInt(const char *section, const char *key, int def, const char *file,
                            const char *connection_string);
int NRVGetPrivateProfileBool(const char *section, const char *key, int def, const char *file,
                             const char *connection_string);

// While one lives on this thread, the data-source store's sections are
// listed once and absent keys answered without asking the installer again.
// Keep it to one connect or environment set-up: a file edited in between is
// read afresh by the next scope.
struct ProfileKeyLists;

class ProfileKeyScope {
public:
    ProfileKeyScope();
    ~ProfileKeyScope();
    ProfileKeyScope(const ProfileKeyScope &) = delete;
    ProfileKeyScope &operator=(const ProfileKeyScope &) = delete;

private:
    ProfileKeyLists *lists_ = nullptr;
};
