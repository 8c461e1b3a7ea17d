// The settings files of the console's transfer dialogs (import, export, and
// the loader's and unloader's): a first comment line naming the kind, then
// one "KEY=value" line per control, in the order of the dialog's key table.
// A value is a line edit's text, "1" or "0" for a check box or a radio
// button (each button of a group has its own key), or the index of a
// combo box's entry. Written as UTF-8 with LF line ends; read honouring a
// byte-order mark and CR LF ends.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

class QWidget;

namespace transfersettings {

struct Key
{
    const char *name;
    QWidget *control; // a QLineEdit, QCheckBox, QRadioButton or QComboBox;
                      // null: a flag kept in the file only, written "0"
                      // and ignored when read
};

// The value a control is saved with.
QString valueOf(const QWidget *control);

// Sets a control from a value read from a file: a line edit takes the text
// unchanged (its validator does not judge it); a check box is checked by
// "1" and cleared by anything else; a radio button is selected by "1", as
// a click would select it but without its clicked signal, and left alone
// otherwise; a combo box selects the entry whose index the value gives in
// base 10 (text that is no number counts as 0) when there is one.
void apply(QWidget *control, const QString &value);

// The control of the key in the table, or null.
QWidget *controlOf(const QList<Key> &keys, const QString &name);

// The whole file: the first line, then every key in table order.
QByteArray write(const QString &firstLine, const QList<Key> &keys);

// The key lines of a file, in order, as (key, value): empty lines and lines
// that begin with "#" are skipped; a line splits at its first "=" (a line
// without one is a key with an empty value); nothing is trimmed.
QList<QPair<QString, QString>> read(const QByteArray &bytes);

// What the two buttons of a dialog say: the file filter, the captions of
// the open and save dialogs, and the first line written.
struct Texts
{
    const char *filter;
    const char *openCaption;
    const char *saveCaption;
    const char *firstLine;
};

// "Load Settings": asks for a file in the shared settings folder and sets
// the controls of the keys it names, line by line in file order (each
// line first handed to before, when given). False when the user
// cancelled. A file that cannot be read changes nothing and says nothing;
// either way its folder becomes the start folder of the next load or save.
bool load(QWidget *dialog, const Texts &texts, const QList<Key> &keys,
          const std::function<void(const QString &key, const QString &value)> &before = {});

// "Save Settings": asks for a file name and writes the file whole (the old
// file stays until the new one is complete); a failure shows "Save Error".
// The chosen folder becomes the start folder of the next load or save.
void save(QWidget *dialog, const Texts &texts, const QList<Key> &keys);

} // namespace transfersettings
