// The XPath corpus under tests/fixtures/xpath: sections of expressions, each
// with the fields its section defines, and the random texts made from them.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace xpathtest {

struct CorpusEntry {
    QString section;
    QString expression;
    QStringList fields;
    int line;
};

// The path of a file in the XPath fixture folder.
QString xpathFixture(const QString &name);
// Every entry of the corpus file, in file order.
std::vector<CorpusEntry> readCorpus(const QString &path);
std::vector<CorpusEntry> corpusSection(const std::vector<CorpusEntry> &corpus, const QString &section);

// Every non-empty prefix of text, text itself included.
QStringList prefixes(const QString &text);
// count texts made from seeds by a few random character edits each, from a
// fixed seed so that every run checks the same texts.
QStringList mutations(const QStringList &seeds, int count, uint32_t seed);
// Every expression of the corpus, every prefix of each, and mutationCount
// random edits of them, each text once.
QStringList corpusVariants(const std::vector<CorpusEntry> &corpus, int mutationCount, uint32_t seed);
// count texts of random Latin-1 characters and UTF-16 units.
QStringList randomTexts(int count, uint32_t seed);

}  // namespace xpathtest
