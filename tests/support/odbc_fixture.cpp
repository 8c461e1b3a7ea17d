/*
 * Builds a private unixODBC setup in a scratch folder and gives tests ways to reach the driver.
 * Sections and data sources are only gathered in memory until install() writes both ini files and
 * points the process environment at the folder, so whatever is added later needs another
 * install(). connectionString() works from the same gathered sources and does not depend on
 * install(). Two helpers run a shell command and read a file whole.
 */
#include "support/odbc_fixture.h"
#include "support/scratch_folder.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace qvtest {

std::string built_driver_path()
{
    if (const char *p = getenv("QV_DRIVER_PATH"); p && *p)
        return p;
    const char *build = getenv("QV_BUILD_DIR");
    return std::string(build ? build : ".") + "/src/libs/nrvodbc/libqv7odbc.so";
}

OdbcConfig::OdbcConfig(std::string driver_path) : driver_(std::move(driver_path))
{
    // A program that keeps its configuration to the end never destroys it.
    dir_ = make_scratch_folder("qvodbc-");
}

OdbcConfig::~OdbcConfig()
{
    // With an error_code a failed removal is dropped instead of thrown, since an exception leaving
    // a destructor would end the test program.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}

void OdbcConfig::setOdbcSection(const IniKeys &keys)
{
    odbc_ = keys;
}

void OdbcConfig::addDataSource(const std::string &name, const IniKeys &keys)
{
    sources_.emplace_back(name, keys);
}

void OdbcConfig::install()
{
    {
        std::ofstream inst(path("odbcinst.ini"));
        inst << "[Brenvik QV7]\nDescription=Brenvik QV7\nDriver=" << driver_ << "\nSetup=\nUsageCount=1\n";
    }
    {
        std::ofstream ini(path("odbc.ini"));
        if (!odbc_.empty()) {
            ini << "[ODBC]\n";
            for (const auto &[k, v] : odbc_)
                ini << k << "=" << v << "\n";
            ini << "\n";
        }
        ini << "[ODBC Data Sources]\n";
        for (const auto &s : sources_)
            ini << s.first << "=Brenvik QV7\n";
        ini << "\n";
        for (const auto &s : sources_) {
            ini << "[" << s.first << "]\nDriver=Brenvik QV7\n";
            for (const auto &[k, v] : s.second)
                ini << k << "=" << v << "\n";
            ini << "\n";
        }
    }
    // Both files are closed, and so flushed, by the ends of their blocks before this point. The
    // variables hold for the whole process and for the commands it starts afterwards.
    setenv("HOME", dir_.c_str(), 1);
    setenv("ODBCSYSINI", dir_.c_str(), 1);
    setenv("ODBCINI", path("odbc.ini").c_str(), 1);
}

std::string OdbcConfig::connectionString(const std::string &name) const
{
    for (const auto &source : sources_) {
        if (source.first != name)
            continue;
        // ServerAddress=host, ServerPort=7000 and X=1 become SERVER=host:7000;X=1; after the
        // DRIVER part. A port without an address is left out.
        std::string address, port, rest;
        for (const auto &[k, v] : source.second) {
            if (k == "ServerAddress")
                address = v;
            else if (k == "ServerPort")
                port = v;
            else
                rest += k + "=" + v + ";";
        }
        std::string server = address.empty() ? std::string() : "SERVER=" + address + (port.empty() ? "" : ":" + port) + ";";
        return "DRIVER=" + driver_ + ";" + server + rest;
    }
    return {};
}

std::string run_command(const std::string &command, int *status)
{
    std::string full = command + " 2>&1";
    FILE *p = popen(full.c_str(), "r");
    if (!p) {
        if (status)
            *status = -1;
        return {};
    }
    std::string out;
    char buf[4096];
    size_t n;
    // Reads to the end before pclose, so the command cannot stall on a full pipe while it is being
    // waited for.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int rc = pclose(p);
    if (status)
        *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace qvtest
