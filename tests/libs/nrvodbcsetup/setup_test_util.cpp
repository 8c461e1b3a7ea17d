/*
 * Builds one ODBC configuration for the whole test process and reads its profile files back from
 * disk. config() makes the folder and registers the driver on first use, and the path functions go
 * through it, so any of them may be called first. reset_profiles replaces both files; read_ini
 * parses a file without going through the installer.
 */
#include "libs/nrvodbcsetup/setup_test_util.h"

#include <odbcinst.h>

#include <cstdlib>
#include <fstream>

namespace setuptest {

std::string built_library_dir()
{
    const char *build = getenv("QV_BUILD_DIR");
    return std::string(build ? build : ".") + "/src/libs/nrvodbc";
}

namespace {

void write_driver_keys()
{
    std::string dir = built_library_dir();
    SQLWritePrivateProfileString("Brenvik QV7", "Driver", (dir + "/libqv7odbc.so").c_str(), "ODBCINST.INI");
    SQLWritePrivateProfileString("Brenvik QV7", "Setup", (dir + "/libqv7odbcs.so").c_str(), "ODBCINST.INI");
}

} // namespace

qvtest::OdbcConfig &config()
{
    // Built by the first call and never deleted, so the reference stays valid until the process
    // ends.
    static qvtest::OdbcConfig *shared = [] {
        auto *c = new qvtest::OdbcConfig();
        c->install();
        unsetenv("NRV");
        write_driver_keys();
        return c;
    }();
    return *shared;
}

void register_driver()
{
    config();
    write_driver_keys();
}

std::string odbc_ini_path()
{
    return config().path("odbc.ini");
}

std::string nrv_ini_path()
{
    return config().path(".nrv.ini");
}

void reset_profiles(const std::string &odbc_ini, const std::string &nrv_ini)
{
    std::ofstream(odbc_ini_path(), std::ios::trunc) << odbc_ini;
    std::ofstream(nrv_ini_path(), std::ios::trunc) << nrv_ini;
    // A write through the installer drops what it had cached.
    SQLWritePrivateProfileString("qvtest-cache", nullptr, nullptr, "ODBC.INI");
}

Sections read_ini(const std::string &path)
{
    Sections sections;
    std::ifstream in(path);
    std::string line, current;
    auto trim = [](const std::string &s) {
        size_t b = s.find_first_not_of(" \t\r");
        size_t e = s.find_last_not_of(" \t\r");
        return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    };
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty())
            continue;
        if (line.front() == '[') {
            // Without a ']' the length becomes npos - 1, and the name is the rest of the line.
            current = line.substr(1, line.find(']') - 1);
            // Creates the entry, so a section without keys still shows up.
            sections[current];
            continue;
        }
        // Splits at the first '=', so a value may hold more of them; a repeated key keeps its last
        // value.
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            sections[current][trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
    return sections;
}

std::string attributes(std::initializer_list<const char *> items)
{
    std::string text;
    for (const char *item : items) {
        text += item;
        text += '\0';
    }
    text += '\0';
    return text;
}

} // namespace setuptest
