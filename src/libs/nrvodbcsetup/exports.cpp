// ConfigDSN and ConfigDriver, as the ODBC installer calls them.

#include <strings.h>

#include "libs/nrvodbcsetup/exports.h"
#include "libs/nrvodbcsetup/setup.h"

extern "C" BOOL ConfigDSN(HWND parent, WORD request, LPCSTR driver, LPCSTR attributes)
{
    SetupRecord record;
    if (attributes)
        setup_parse_attributes(&record, attributes);
    const std::string name = record.values[SLOT_DSN].text;
    // setup_save compares this with the name it saves under, to tell an edit in place from a
    // rename. On the silent path the two are equal, so no former data source is removed.
    record.formerName = name;
    if (request == ODBC_REMOVE_DSN)
        return !name.empty() && setup_remove(name);
    record.parent = static_cast<QWidget *>(parent);
    record.driver = driver ? driver : "";
    record.isDefault = strcasecmp(name.c_str(), "Default") == 0;
    if (parent && setup_have_gui())
        return setup_run_dialog(&record);
    // Without a parent, setup_save reports a refused name only through its return value and shows
    // no message box.
    record.parent = nullptr;
    return !name.empty() && setup_save(&record, true);
}

extern "C" BOOL ConfigDriver(HWND, WORD, LPCSTR, LPCSTR, LPSTR, WORD, WORD *)
{
    return 1;
}
