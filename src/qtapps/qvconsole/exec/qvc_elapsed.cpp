/*
 * Turns seconds, milliseconds or a time interval into elapsed-time text through one formatter, and
 * measures the span between two times of day.
 */
#include "qtapps/qvconsole/exec/qvc_elapsed.h"

#include <cstdio>

#include "libs/lua/qvhostapi.h"

int formatElapsedTime(int seconds, int microseconds, char *buffer)
{
    // Integer division cuts the rest: 75 seconds and 390000 microseconds give 3 tenths and the
    // text "1:15.3".
    const long tenths = microseconds / 100000;
    if (seconds < 3600)
        return snprintf(buffer, 32, "%d:%02d.%ld", (seconds / 60) % 60, seconds % 60, tenths);
    return snprintf(buffer, 32, "%ld:%02d:%02d.%ld", static_cast<long>(seconds / 3600), (seconds / 60) % 60,
                    seconds % 60, tenths);
}

QString elapsedTimeText(int milliseconds)
{
    char buffer[32];
    const int length = formatElapsedTime(milliseconds / 1000, (milliseconds % 1000) * 1000, buffer);
    return QString::fromLatin1(buffer, length);
}

void appendElapsedTime(QString &text, const QString &label, QvTimeInterval *interval)
{
    if (!interval)
        return;
    const int seconds = interval->seconds();
    const int microseconds = interval->microseconds();
    if (seconds <= 0 && microseconds <= 0)
        return;
    char buffer[32];
    const int length = formatElapsedTime(seconds, microseconds, buffer);
    text += label;
    text += QString::fromLatin1(buffer, length);
}

int elapsedMsecs(const QTime &from, const QTime &to)
{
    if (!from.isValid() || !to.isValid())
        return 0;
    int ms = from.msecsTo(to);
    // A negative span means midnight was passed: 23:59:59 to 00:00:01 gives -86398000, and a day's
    // milliseconds added make it 2000.
    if (ms < 0)
        ms += 86400000;
    return ms;
}
