// What the bulk dialogs' tests share: controls found by the names the
// dialogs give them (their visible texts), and a settings object of the
// test's own for the choosers and the table selector.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QString>
#include <QWidget>

#include <memory>

#include "qtapps/qvconsole/settings/qvc_configuration.h"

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
