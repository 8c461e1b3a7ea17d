// What the bulk dialogs' tests share: controls found by the names the
// dialogs give them (their visible texts), and a settings object of the
// test's own for the choosers and the table selector.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/support/modal_answerer.h"
#include "support/file_dialog.h"

namespace bulktest {

template <class T = QWidget>
T *control(const QWidget *dialog, const QString &name)
{
    T *found = dialog->findChild<T *>(name);
    EXPECT_NE(found, nullptr) << "no control " << name.toStdString();
    return found;
}

inline QLineEdit *field(const QWidget *dialog, const QString &name)
{
    return control<QLineEdit>(dialog, name);
}

inline QAbstractButton *button(const QWidget *dialog, const QString &name)
{
    return control<QAbstractButton>(dialog, name);
}

inline bool enabled(const QWidget *dialog, const QString &name)
{
    QWidget *found = control(dialog, name);
    return found && found->isEnabled();
}

struct ChooserSeen {
    QString title;
    QStringList filters;
    QString selected;
    QString directory;
    bool confirmsOverwrite = true;
    bool saves = false;
};

// Answers the next file dialog with path, noting what it offered.
inline void chooseFile(qvctest::ModalAnswerer &answerer, ChooserSeen *seen, const QString &path)
{
    answerer.act([seen, path](QWidget *window) {
        auto *chooser = qobject_cast<QFileDialog *>(window);
        ASSERT_NE(chooser, nullptr);
        seen->title = chooser->windowTitle();
        seen->filters = chooser->nameFilters();
        seen->selected = chooser->selectedNameFilter();
        seen->directory = chooser->directory().absolutePath();
        seen->confirmsOverwrite = !chooser->testOption(QFileDialog::DontConfirmOverwrite);
        seen->saves = chooser->acceptMode() == QFileDialog::AcceptSave;
        if (path.isEmpty()) {
            chooser->reject();
            return;
        }
        qvtest::chooseInFileDialog(chooser, path);
    });
}

// The calls a set-up made hold every one of present and none of absent;
// an absent entry ending in ":" or "(" stands for every call it begins.
inline void expectCalls(const QStringList &made, const QStringList &present, const QStringList &absent)
{
    for (const QString &call : present)
        EXPECT_TRUE(made.contains(call)) << call.toStdString() << " in " << made.join(" | ").toStdString();
    for (const QString &call : absent) {
        const bool prefix = call.endsWith(QLatin1Char(':')) || call.endsWith(QLatin1Char('('));
        for (const QString &one : made)
            EXPECT_FALSE(prefix ? one.startsWith(call) : one == call)
                << call.toStdString() << " in " << made.join(" | ").toStdString();
    }
}

// The application's settings while the object lives.
class Settings
{
public:
    Settings() : m_configuration(std::make_unique<Configuration>()) { setAppConfiguration(m_configuration.get()); }
    ~Settings() { setAppConfiguration(nullptr); }
    Configuration *operator->() const { return m_configuration.get(); }
    Configuration *get() const { return m_configuration.get(); }

private:
    std::unique_ptr<Configuration> m_configuration;
};

} // namespace bulktest
