// The sentence the console shows for a file error.
#pragma once

#include <QFileDevice>
#include <QString>

// The user's sentence for the error code of a QFile (or QSaveFile); the
// empty text for no error. It never fails: a code it does not know reads as
// an unspecified error.
QString fileErrorText(QFileDevice::FileError error);
