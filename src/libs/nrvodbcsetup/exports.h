// The entry points of libqv7odbcs.so: data-source setup for the ODBC
// installer, driver installation for a product installer, and the login
// dialog the driver asks for.
#pragma once

#include <odbcinst.h>

struct LoginDialogBlock;

extern "C" {
// ConfigDSN and ConfigDriver are declared by <odbcinst.h>. The window is a
// QWidget *; dialogs are shown only inside a QApplication.

// Registers the driver and copies the two libraries from the source folder
// to the installer's folder. 1 on success, -1 on failure.
int InstallODBC(void *owner, const char *description, const char *driverFile, const char *setupFile,
                const char *sourceFolder);
// Removes the registration (data sources stay). 0, or -1 when the
// installer refuses.
int UnInstallODBC(void *owner, const char *description, const char *driverFile, const char *setupFile);

// 1 after OK (the block then holds what was entered), else 0.
int QV7ShowLoginDialog(void *parent, LoginDialogBlock *block);
}
