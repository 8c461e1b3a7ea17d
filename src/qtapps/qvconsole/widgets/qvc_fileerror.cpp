/*
 * Turns a QFile error code into a fixed English sentence through a single switch, with no state
 * and no look at the file itself.
 */
#include "qtapps/qvconsole/widgets/qvc_fileerror.h"

// The text names neither the file nor the system's reason, so a caller that wants them in its
// message has to add them. The literals do not pass through tr(), so they stay English in a
// translated program.
QString fileErrorText(QFile::FileError code)
{
    switch (code) {
    case QFile::NoError:
        return QString();
    case QFile::ReadError:
        return QStringLiteral("An error occurred when reading from the file.");
    case QFile::WriteError:
        return QStringLiteral("An error occurred when writing to the file.");
    case QFile::FatalError:
        return QStringLiteral("A fatal error occurred.");
    case QFile::ResourceError:
        return QStringLiteral("A resource error occurred.");
    case QFile::OpenError:
        return QStringLiteral("The file could not be opened.");
    case QFile::AbortError:
        return QStringLiteral("The operation was aborted.");
    case QFile::TimeOutError:
        return QStringLiteral("A timeout occurred.");
    case QFile::RemoveError:
        return QStringLiteral("The file could not be removed.");
    case QFile::RenameError:
        return QStringLiteral("The file could not be renamed.");
    case QFile::PositionError:
        return QStringLiteral("The position in the file could not be changed.");
    case QFile::ResizeError:
        return QStringLiteral("The file could not be resized.");
    case QFile::PermissionsError:
        return QStringLiteral("The file could not be accessed.");
    case QFile::CopyError:
        return QStringLiteral("The file could not be copied.");
    case QFile::UnspecifiedError:
    // default ends the switch with a return, so no code leaves the function without a value.
    default:
        return QStringLiteral("An unspecified error occurred.");
    }
}
