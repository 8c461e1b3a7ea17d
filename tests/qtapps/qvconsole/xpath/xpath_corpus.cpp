/*
 * Loads the tab-separated XPath corpus and makes larger sets of input texts from it. readCorpus
 * turns each entry line into a CorpusEntry that remembers the section heading above it, and
 * corpusSection picks entries by that heading. corpusVariants feeds the expressions through
 * prefixes and mutations and joins the results. The random texts depend on nothing but the
 * arguments: std::mt19937 yields the same sequence for a seed on every platform, and modulo is
 * used instead of a library distribution.
 */
#include "qtapps/qvconsole/xpath/xpath_corpus.h"

#include <QFile>
#include <QTextStream>

#include <random>
#include <stdexcept>

namespace xpathtest {

QString xpathFixture(const QString &name)
{
    const QByteArray given = qgetenv("QV_FIXTURES");
    // The environment variable wins over the folder compiled in, so the same binary can run
    // against fixtures elsewhere.
    const QString folder = given.isEmpty() ? QStringLiteral(QV_SOURCE_FIXTURES) : QString::fromLocal8Bit(given);
    return folder + QStringLiteral("/xpath/") + name;
}

std::vector<CorpusEntry> readCorpus(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw std::runtime_error("cannot read the XPath corpus " + path.toStdString());
    std::vector<CorpusEntry> entries;
    QString section;
    int number = 0;
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        ++number;
        // A # opens a comment in the first column only. Skipped lines are counted too, so number
        // stays the 1-based line in the file.
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2);
            continue;
        }
        // Empty fields are kept and nothing is trimmed: "//a", tab, "2", tab gives the expression
        // "//a" and the fields "2" and "". The split yields at least one part, so takeFirst has
        // something to take.
        QStringList fields = line.split(QLatin1Char('\t'));
        const QString expression = fields.takeFirst();
        entries.push_back(CorpusEntry{section, expression, fields, number});
    }
    return entries;
}

std::vector<CorpusEntry> corpusSection(const std::vector<CorpusEntry> &corpus, const QString &section)
{
    std::vector<CorpusEntry> out;
    for (const CorpusEntry &e : corpus)
        if (e.section == section)
            out.push_back(e);
    return out;
}

QStringList prefixes(const QString &text)
{
    QStringList out;
    for (qsizetype n = 1; n <= text.size(); ++n)
        out << text.left(n);
    return out;
}

QStringList mutations(const QStringList &seeds, int count, uint32_t seed)
{
    // Characters that matter to the grammar, some name characters and a
    // blank, so that most edits make near misses rather than noise.
    static const QString alphabet = QString::fromUtf16(u"/@.-_:;\"'$()*+,<>=[]|! abxyz019\u00e9");
    static const char *const words[] = {"and", "or", "div", "mod", "child", "::", "node()", "text()",
                                        "//",  "..", "@*",  "[1]", "$v",    "'s'", "count(", ")"};
    std::mt19937 random(seed);
    QStringList out;
    if (seeds.isEmpty())
        return out;
    for (int i = 0; i < count; ++i) {
        QString text = seeds.at(int(random() % seeds.size()));
        const int edits = 1 + int(random() % 3);
        for (int e = 0; e < edits; ++e) {
            // The place may be one past the end, 0 to 2 for "ab", so that insertions can append.
            // Removal and replacement do nothing there, which means a result can equal its seed.
            const qsizetype at = text.isEmpty() ? 0 : qsizetype(random() % (text.size() + 1));
            switch (random() % 4) {
            case 0:
                text.insert(at, alphabet.at(int(random() % alphabet.size())));
                break;
            case 1:
                if (at < text.size())
                    text.remove(at, 1);
                break;
            case 2:
                if (at < text.size())
                    text[at] = alphabet.at(int(random() % alphabet.size()));
                break;
            default:
                text.insert(at, QString::fromLatin1(words[random() % (sizeof(words) / sizeof(words[0]))]));
                break;
            }
        }
        out << text;
    }
    return out;
}

QStringList corpusVariants(const std::vector<CorpusEntry> &corpus, int mutationCount, uint32_t seed)
{
    QStringList seeds;
    for (const CorpusEntry &e : corpus)
        seeds << e.expression;
    QStringList texts = seeds;
    for (const QString &s : seeds)
        texts << prefixes(s);
    texts << mutations(seeds, mutationCount, seed);
    // Each expression is also its own longest prefix, so duplicates are certain here. The first
    // occurrence stays, which keeps the whole expressions in front.
    texts.removeDuplicates();
    return texts;
}

QStringList randomTexts(int count, uint32_t seed)
{
    std::mt19937 random(seed);
    QStringList out;
    for (int i = 0; i < count; ++i) {
        QString text;
        // Lengths run from 0 to 39, so the empty text can occur.
        const int length = int(random() % 40);
        for (int k = 0; k < length; ++k) {
            // Mostly Latin-1, now and then any UTF-16 unit but NUL.
            const char16_t unit = random() % 8 ? char16_t(1 + random() % 255) : char16_t(1 + random() % 0xFFFF);
            text.append(QChar(unit));
        }
        out << text;
    }
    return out;
}

}  // namespace xpathtest
