/*
 * Gives tests a throwaway HOME, file permissions that hold even for root, and whole-file reads and
 * writes. Both classes change state in the constructor and put it back in the destructor: the
 * environment of the process in one case, the capabilities of the calling thread in the other.
 */
#include "qtapps/qvconsole/support/test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace qvctest {

TemporaryHome::TemporaryHome()
{
    // Stays empty when HOME was unset, which tells the destructor to unset it again.
    if (const char *previous = getenv("HOME"))
        m_previous = previous;
    const char *tmp = getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp() writes the final name over the X's in this
    // string, so it must be writable.
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvconsole-home-XXXXXX";
    if (!mkdtemp(folder.data()))
        throw std::runtime_error("cannot create a temporary HOME");
    m_path = QString::fromStdString(folder);
    setenv("HOME", folder.c_str(), 1);
}

TemporaryHome::~TemporaryHome()
{
    if (m_previous.isEmpty())
        unsetenv("HOME");
    else
        setenv("HOME", m_previous.constData(), 1);
    // A test may have left a folder read-only.
    QDir dir(m_path);
    // Gives direct entries back to their owner, since a folder's contents cannot be removed
    // without write and search permission on it.
    for (const QFileInfo &info : dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        QFile::setPermissions(info.filePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    dir.removeRecursively();
}

QString TemporaryHome::file(const QString &relative) const
{
    return m_path + QLatin1Char('/') + relative;
}

namespace {

// Bits 1, 2 and 3, together 14; all lie in the first of the two 32-bit words.
const unsigned overrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

bool capabilities(__user_cap_data_struct data[2])
{
    // Version 3 of this interface fills two data structs, and pid 0 means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capget, &header, data) == 0;
}

bool setCapabilities(__user_cap_data_struct data[2])
{
    // Capabilities belong to the thread that sets them: the raw call
    // changes only the calling thread, which is the test's own.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(SYS_capset, &header, data) == 0;
}

} // namespace

WithoutRootOverride::WithoutRootOverride()
{
    __user_cap_data_struct data[2] = {};
    // Without these capabilities there is nothing to drop, and m_dropped stays false.
    if (!capabilities(data) || !(data[0].effective & overrides))
        return;
    m_effective[0] = data[0].effective;
    m_effective[1] = data[1].effective;
    // The permitted set is left alone, which is what allows the destructor to raise them again.
    data[0].effective &= ~overrides;
    m_dropped = setCapabilities(data);
}

WithoutRootOverride::~WithoutRootOverride()
{
    if (!m_dropped)
        return;
    // Read afresh, so that only the effective words change. The object must be destroyed on the
    // thread that made it.
    __user_cap_data_struct data[2] = {};
    if (!capabilities(data))
        return;
    data[0].effective = m_effective[0];
    data[1].effective = m_effective[1];
    setCapabilities(data);
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    // The result needs no check: without the folder, open() fails.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace qvctest
