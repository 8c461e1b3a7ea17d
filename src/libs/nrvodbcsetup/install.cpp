// Registering the driver with the ODBC installer and removing it again.

#include <odbcinst.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "libs/clientutil/odbcprofile.h"
#include "libs/nrvodbcsetup/exports.h"
#include "libs/nrvodbcsetup/setup.h"

namespace {

const char kCaption[] = "ODBC Installer";

template <typename... A>
void installer_message(void *owner, const char *format, A... values)
{
    char text[2600];
    snprintf(text, sizeof text, format, values...);
    setup_message(static_cast<QWidget *>(owner), text, kCaption);
}

bool same_folder(const std::string &a, const std::string &b)
{
    std::error_code ec;
    bool same = std::filesystem::equivalent(a, b, ec);
    return ec ? a == b : same;
}

// The new file is written beside the old one and renamed over it, so that
// a process that has the old library loaded keeps a whole file.
bool copy_replacing(const std::string &from, const std::string &to)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_regular_file(from, ec))
        return false;
    std::string temporary = to + ".new" + std::to_string(getpid());
    if (!fs::copy_file(from, temporary, fs::copy_options::overwrite_existing, ec))
        return false;
    fs::rename(temporary, to, ec);
    if (ec) {
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

void remove_registration(const char *description)
{
    DWORD count = 0;
    SQLRemoveDriver(description, 0, &count);
}

} // namespace

extern "C" int InstallODBC(void *owner, const char *description, const char *driverFile, const char *setupFile,
                           const char *sourceFolder)
{
    if (!description || !driverFile || !setupFile || !sourceFolder)
        return -1;
    std::string definition = std::string(description) + '\0' + "Driver=" + driverFile + '\0' + "Setup=" + setupFile +
                             '\0' + '\0';
    char folder[10000] = "undefine";
    WORD folderLength = 0;
    DWORD usage = static_cast<DWORD>(-1);
    BOOL registered = SQLInstallDriverEx(definition.c_str(), nullptr, folder, sizeof folder, &folderLength,
                                         ODBC_INSTALL_COMPLETE, &usage);
    if (!registered) {
        DWORD code = 0;
        char error[1000] = "None";
        WORD errorLength = 0;
        RETCODE rc = SQLInstallerError(1, &code, error, sizeof error, &errorLength);
        installer_message(owner, "Unable to install driver!\nReturn %i, uc %d, ec %i.\nError: %s.\nPathout %s\n",
                          static_cast<int>(rc), static_cast<int>(usage), static_cast<int>(code), error, folder);
        return -1;
    }
    if (usage >= 2)
        remove_registration(description);

    const std::string target(folder);
    const std::string files[] = {driverFile, setupFile};
    if (!same_folder(sourceFolder, target)) {
        for (const std::string &file : files) {
            std::string from = std::string(sourceFolder) + "/" + file, to = target + "/" + file;
            if (!copy_replacing(from, to)) {
                installer_message(owner, "Error copying file %s to %s.", from.c_str(), to.c_str());
                remove_registration(description);
                return -1;
            }
        }
    }
    // unixODBC keeps the bare file names it was given, which the Driver
    // Manager would look for on the library path instead of where they are.
    profile_write_string(description, "Driver", (target + "/" + files[0]).c_str(), "ODBCINST.INI");
    profile_write_string(description, "Setup", (target + "/" + files[1]).c_str(), "ODBCINST.INI");

    // unixODBC's SQLConfigDriver refuses every driver that names its setup
    // library on 64-bit systems (its test of the Setup key is inverted), so
    // the setup library answers for itself: it is this one.
    char message[1000] = "No config function.";
    WORD messageLength = 0;
    if (!ConfigDriver(static_cast<HWND>(owner), ODBC_INSTALL_DRIVER, description, nullptr, message, sizeof message,
                      &messageLength)) {
        installer_message(owner, "Error installing driver:\n%s\n", message);
        remove_registration(description);
        return -1;
    }
    return registered;
}

extern "C" int UnInstallODBC(void *owner, const char *description, const char *, const char *)
{
    DWORD usage = 0;
    if (description && SQLRemoveDriver(description, 0, &usage))
        return 0;
    DWORD code = 0;
    char error[1000] = "None";
    WORD errorLength = 0;
    SQLInstallerError(1, &code, error, sizeof error, &errorLength);
    installer_message(owner, "Unable to remove driver!\nError: %s.", error);
    return -1;
}
