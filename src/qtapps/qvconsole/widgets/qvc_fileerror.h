// The message for a file error, as the console's dialogs show it when a
// settings file or a saved grid cannot be written.
#pragma once

#include <QFile>
#include <QString>

// The text for code; an unknown code gives "An unspecified error occurred."
// and NoError the empty text.
QString fileErrorText(QFile::FileError code);
