// A private ODBC configuration for tests: an odbcinst.ini that registers the
// built driver as "Brenvik QV7", an odbc.ini with data sources, and HOME,
// ODBCSYSINI and ODBCINI pointing into a temporary folder, so that a test
// talks to the driver through unixODBC exactly as an application would.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace qvtest {

typedef std::vector<std::pair<std::string, std::string>> IniKeys;

// Path of the driver built with this test tree (QV_DRIVER_PATH, else the
// build folder's src/libs/nrvodbc/libqv7odbc.so).
std::string built_driver_path();

class OdbcConfig {
public:
    explicit OdbcConfig(std::string driver_path = built_driver_path());
    ~OdbcConfig();
    OdbcConfig(const OdbcConfig &) = delete;
    OdbcConfig &operator=(const OdbcConfig &) = delete;

    // Keys of the [ODBC] section of odbc.ini.
    void setOdbcSection(const IniKeys &keys);
    // A data source using the driver; Driver=Brenvik QV7 is added.
    void addDataSource(const std::string &name, const IniKeys &keys);
    // Writes the files and sets HOME, ODBCSYSINI and ODBCINI.
    void install();
    // A connection string for SQLDriverConnect that carries the data
    // source's keys itself (SERVER=address:port and the others) and the
    // driver's path instead of naming them. unixODBC's installer keeps each
    // value it read from odbc.ini for some seconds, under the file's name
    // only, and finds odbcinst.ini where the process first looked for it: a
    // second configuration in one process is not seen through names, while
    // keys of the connection string win over the files.
    std::string connectionString(const std::string &name) const;

    const std::string &dir() const { return dir_; }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }

private:
    std::string driver_;
    std::string dir_;
    IniKeys odbc_;
    std::vector<std::pair<std::string, IniKeys>> sources_;
};

// Runs a command through /bin/sh with the current environment and returns
// its standard output and standard error together; *status gets the exit code.
std::string run_command(const std::string &command, int *status);

// The whole text of a file, or "" when it cannot be read.
std::string read_file(const std::string &path);

} // namespace qvtest
