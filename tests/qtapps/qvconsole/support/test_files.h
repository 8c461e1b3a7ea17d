// Files and folders for console tests.
#pragma once

#include <QByteArray>
#include <QString>

namespace qvctest {

// A fresh, empty HOME for one test: the console keeps its settings, crash
// reports and macros below HOME. The previous HOME comes back, and the
// folder goes, when the object is destroyed.
class TemporaryHome
{
public:
    TemporaryHome();
    ~TemporaryHome();
    TemporaryHome(const TemporaryHome &) = delete;
    TemporaryHome &operator=(const TemporaryHome &) = delete;

    const QString &path() const { return m_path; }
    // path() + "/" + relative
    QString file(const QString &relative) const;

private:
    QString m_path;
    QByteArray m_previous;
};

// File permissions bind the calling thread while the object lives, also when
// the tests run as root: root's overrides of file permissions are dropped
// from the thread's effective capabilities and restored afterwards. Lets a
// test make a folder read-only and see writes fail.
class WithoutRootOverride
{
public:
    WithoutRootOverride();
    ~WithoutRootOverride();
    WithoutRootOverride(const WithoutRootOverride &) = delete;
    WithoutRootOverride &operator=(const WithoutRootOverride &) = delete;

private:
    bool m_dropped = false;
    unsigned m_effective[2] = {0, 0};
};

// The whole file, or an empty array when it cannot be read.
QByteArray readBytes(const QString &path);
// Writes the file, making its folder first; false when that fails.
bool writeBytes(const QString &path, const QByteArray &bytes);

} // namespace qvctest
