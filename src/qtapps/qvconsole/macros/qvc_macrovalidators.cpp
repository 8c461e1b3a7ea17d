// The date and time validators of macro reports' line edits. Each position
// of the text has its own accepted characters, some depending on the
// position before; fixup keeps what a position's rule accepts and puts the
// rule's default everywhere else.
// The regexp validator reads Qt 4 patterns through QRegExp.
#include "qtapps/qvconsole/macros/qvc_macro.h"

#include <QRegExp>

namespace {

bool inRange(QChar c, char low, char high)
{
    return c >= QLatin1Char(low) && c <= QLatin1Char(high);
}

QChar at(const QString &text, int index)
{
    return index < text.size() ? text.at(index) : QChar();
}

// Whether the date's position accepts c; previous is the character before
// it in the same text.
bool dateAccepts(int position, QChar c, QChar previous)
{
    switch (position) {
    case 0: return c == QLatin1Char('2');
    case 1: return c == QLatin1Char('0');
    case 2: return inRange(c, '0', '2');
    case 3: return inRange(c, '0', '9');
    case 4:
    case 7: return c == QLatin1Char('-');
    case 5: return inRange(c, '0', '1');
    case 6:
        if (previous == QLatin1Char('0'))
            return inRange(c, '1', '9');
        if (previous == QLatin1Char('1'))
            return inRange(c, '0', '2');
        return false;
    case 8: return inRange(c, '0', '3');
    case 9:
        if (previous == QLatin1Char('0'))
            return inRange(c, '1', '9');
        if (previous == QLatin1Char('1') || previous == QLatin1Char('2'))
            return inRange(c, '0', '9');
        if (previous == QLatin1Char('3'))
            return inRange(c, '0', '1');
        return false;
    }
    return false;
}

bool timeAccepts(int position, QChar c, QChar previous)
{
    switch (position) {
    case 0: return inRange(c, '0', '2');
    case 1:
        if (previous == QLatin1Char('0') || previous == QLatin1Char('1'))
            return inRange(c, '0', '9');
        if (previous == QLatin1Char('2'))
            return inRange(c, '0', '3');
        return false;
    case 2:
    case 5: return c == QLatin1Char(':');
    case 3:
    case 6: return inRange(c, '0', '5');
    case 4:
    case 7: return inRange(c, '0', '9');
    }
    return false;
}

template <typename Accepts>
QValidator::State check(const QString &input, int length, Accepts accepts)
{
    const int checked = qMin(int(input.size()), length);
    for (int i = 0; i < checked; ++i) {
        if (!accepts(i, input.at(i), i > 0 ? input.at(i - 1) : QChar()))
            return QValidator::Invalid;
    }
    // A prefix that holds so far can still be completed.
    return checked < length ? QValidator::Intermediate : QValidator::Acceptable;
}

} // namespace

QValidator::State DateValidator::validate(QString &input, int &) const
{
    return check(input, 10, dateAccepts);
}

void DateValidator::fixup(QString &input) const
{
    auto keep = [&](int position, QChar fallback) {
        const QChar c = at(input, position);
        return dateAccepts(position, c, at(input, position - 1)) ? c : fallback;
    };
    QString fixed = QStringLiteral("20");
    fixed += keep(2, QLatin1Char('1'));
    fixed += keep(3, QLatin1Char('3'));
    fixed += QLatin1Char('-');
    fixed += keep(5, QLatin1Char('0'));
    fixed += keep(6, QLatin1Char('1'));
    fixed += QLatin1Char('-');
    fixed += keep(8, QLatin1Char('0'));
    fixed += keep(9, QLatin1Char('1'));
    input = fixed;
}

QValidator::State TimeValidator::validate(QString &input, int &) const
{
    return check(input, 8, timeAccepts);
}

void TimeValidator::fixup(QString &input) const
{
    auto keep = [&](int position) {
        const QChar c = at(input, position);
        return timeAccepts(position, c, position > 0 ? at(input, position - 1) : QChar()) ? c : QLatin1Char('0');
    };
    QString fixed;
    fixed += keep(0);
    fixed += keep(1);
    fixed += QLatin1Char(':');
    fixed += keep(3);
    fixed += keep(4);
    fixed += QLatin1Char(':');
    fixed += keep(6);
    fixed += keep(7);
    input = fixed;
}

RegExpValidator::RegExpValidator(const QString &pattern)
    : QValidator(nullptr), m_pattern(pattern), m_regExp(std::make_unique<QRegExp>(pattern, Qt::CaseSensitive))
{
}

RegExpValidator::~RegExpValidator() = default;

QValidator::State RegExpValidator::validate(QString &input, int &pos) const
{
    if (m_regExp->exactMatch(input))
        return Acceptable;
    // A failed exact match still tells how far the pattern could follow
    // the text: all of it means more typing can complete the match.
    if (m_regExp->matchedLength() == input.size())
        return Intermediate;
    pos = int(input.size());
    return Invalid;
}
