// Stand-ins for the library's runs while it does not have them: every run
// fails with a message that says why.
#include "apps/qvimport/ie_runs.h"

#include <cstring>

namespace {

int32_t unavailable(FILE *stream, ImpExpResult *result, const char *what)
{
    memset(result, 0, sizeof *result);
    fprintf(stream ? stream : stderr, "%s is not available in this build of the import/export library.\n", what);
    result->status = IMPEXP_ERROR;
    return IMPEXP_ERROR;
}

} // namespace

int32_t ImpExpRunImport(ImportParams *params, ImpExpResult *result)
{
    return unavailable(params->message_stream, result, "Importing");
}

int32_t ImpExpRunExport(ExportParams *params, ImpExpResult *result)
{
    return unavailable(params->message_stream, result, "Exporting");
}
