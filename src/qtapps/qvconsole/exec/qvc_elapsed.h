// Elapsed-time texts of statements, scripts and their results: minutes,
// two-digit seconds and tenths ("1:15.3") below an hour, hours before them
// from an hour on ("1:02:03.4"). Tenths are cut, never rounded.
#pragma once

#include <QString>
#include <QTime>

class QvTimeInterval;

// Writes the text into buffer (at least 32 bytes) and returns its length.
int formatElapsedTime(int seconds, int microseconds, char *buffer);
QString elapsedTimeText(int milliseconds);
// Appends label and the interval's text, unless the interval is zero.
void appendElapsedTime(QString &text, const QString &label, QvTimeInterval *interval);
// Milliseconds from one time of day to a later one, also across midnight;
// 0 when either is missing.
int elapsedMsecs(const QTime &from, const QTime &to);
