// A private ODBC configuration whose driver entry names the built setup
// library, and readers that look at the profile files as they are on disk.
//
// unixODBC reads ODBCSYSINI once per process and caches what it read of the
// profiles, so a test program keeps one configuration folder and resets the
// files through reset_profiles.
#pragma once

#include <map>
#include <string>

#include "support/odbc_fixture.h"

namespace setuptest {

typedef std::map<std::string, std::string> Keys;  // key -> value
typedef std::map<std::string, Keys> Sections;     // section -> keys

// $QV_BUILD_DIR/src/libs/nrvodbc: the driver and the setup library.
std::string built_library_dir();

// The process's configuration: HOME, ODBCSYSINI and ODBCINI in a temporary
// folder, NRV unset (nrv.ini is $HOME/.nrv.ini), the driver registered.
qvtest::OdbcConfig &config();

// Registers "Brenvik QV7" with the built driver and setup library.
void register_driver();

// Replaces odbc.ini and nrv.ini and makes unixODBC read them again.
void reset_profiles(const std::string &odbc_ini, const std::string &nrv_ini = "");

std::string odbc_ini_path();
std::string nrv_ini_path();

// The sections of an INI file exactly as written.
Sections read_ini(const std::string &path);

// The attribute string form: items each ended by a NUL, then a final NUL.
std::string attributes(std::initializer_list<const char *> items);

} // namespace setuptest
