/*
 * Saves the state of a dialog's controls as text lines and sets the controls again from such a
 * file. A table of keys ties names to widgets: write() walks it through valueOf(), while load()
 * takes the pairs from read(), looks each name up with controlOf() and hands the value to apply().
 * Both file dialogs start in one remembered folder, which is updated once the user has picked a
 * path, even if the file then fails.
 */
#include "qtapps/qvconsole/bulk/qvc_transfersettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QSaveFile>
#include <QStringDecoder>

#include "qtapps/qvconsole/bulk/qvc_bulkdialogs.h"
#include "qtapps/qvconsole/widgets/qvc_fileerror.h"

namespace transfersettings {

namespace {

// Every transfer dialog shares it: a load or save in one sets where the
// next one in any of them starts.
const char settingsDirectoryKey[] = "options/qvimpexp/settingsdirectory";

} // namespace

QString valueOf(const QWidget *control)
{
    // A key without a control still gets a line, so the file has the same keys whatever the dialog
    // offers.
    if (!control)
        return QStringLiteral("0");
    if (auto *edit = qobject_cast<const QLineEdit *>(control))
        return edit->text();
    if (auto *button = qobject_cast<const QAbstractButton *>(control))
        return button->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    // With no entry selected the index is -1, which is saved as "-1" and which apply() later
    // ignores.
    if (auto *list = qobject_cast<const QComboBox *>(control))
        return QString::number(list->currentIndex());
    return QString();
}

void apply(QWidget *control, const QString &value)
{
    const bool one = value == QLatin1String("1");
    if (auto *edit = qobject_cast<QLineEdit *>(control)) {
        edit->setText(value);
    } else if (auto *radio = qobject_cast<QRadioButton *>(control)) {
        // A group never ends up with no button selected.
        if (one)
            radio->setChecked(true);
    } else if (auto *check = qobject_cast<QCheckBox *>(control)) {
        check->setChecked(one);
    } else if (auto *list = qobject_cast<QComboBox *>(control)) {
        // Text that is no number gives 0 and so selects the first entry. In a list of three
        // entries "2" selects the last, while "3" and "-1" change nothing.
        const int index = value.toInt(nullptr, 10);
        if (index >= 0 && index < list->count())
            list->setCurrentIndex(index);
    }
}

QWidget *controlOf(const QList<Key> &keys, const QString &name)
{
    for (const Key &key : keys) {
        if (name == QLatin1String(key.name))
            return key.control;
    }
    // Null means an unknown name or a key without a control; load() skips both alike. If a name
    // stood twice in the table, the first would win.
    return nullptr;
}

QByteArray write(const QString &firstLine, const QList<Key> &keys)
{
    QString text = firstLine + QLatin1Char('\n');
    // Values are not escaped. One that contains "=" still survives, because read() splits at the
    // first: "A=b=c" comes back as "A" and "b=c".
    for (const Key &key : keys)
        text += QLatin1String(key.name) + QLatin1Char('=') + valueOf(key.control) + QLatin1Char('\n');
    return text.toUtf8();
}

QList<QPair<QString, QString>> read(const QByteArray &bytes)
{
    QString text;
    if (std::optional<QStringConverter::Encoding> marked = QStringConverter::encodingForData(bytes)) {
        // The decoder drops the mark itself.
        QStringDecoder decoder(*marked);
        text = decoder(bytes);
    } else {
        text = QString::fromUtf8(bytes);
    }
    // A CR counts only before an LF or as the file's last character.
    if (text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    QList<QPair<QString, QString>> lines;
    qsizetype start = 0;
    // Take "#x", "A=1" and "B", with CR LF after the first two and a lone CR at the end. The last
    // CR is already gone, the comment is skipped, and the result is ("A", "1") and ("B", ""). A
    // final LF adds no empty entry, since start then equals the size.
    while (start < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        QString line = text.mid(start, end - start);
        start = end + 1;
        // When no LF was found, end equals the size, and the file's last CR has been dealt with
        // above; a second one before it belongs to the value.
        if (line.endsWith(QLatin1Char('\r')) && end < text.size())
            line.chop(1);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            lines.append({line, QString()});
        else
            lines.append({line.left(equals), line.mid(equals + 1)});
    }
    return lines;
}

bool load(QWidget *dialog, const Texts &texts, const QList<Key> &keys,
          const std::function<void(const QString &key, const QString &value)> &before)
{
    const QString path = QFileDialog::getOpenFileName(dialog, QString::fromLatin1(texts.openCaption),
                                                      bulkui::startDirectory(settingsDirectoryKey), QString::fromLatin1(texts.filter));
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        // Lines take effect in file order, so for a repeated key the last line wins in a line edit
        // or check box. The hook sees names that are not in the table too.
        for (const QPair<QString, QString> &line : read(file.readAll())) {
            if (before)
                before(line.first, line.second);
            if (QWidget *control = controlOf(keys, line.first))
                apply(control, line.second);
        }
        file.close();
    } else {
        // The controls stay as they were; the user hears why.
        QMessageBox::critical(dialog, QStringLiteral("Open Error"),
                              QStringLiteral("Failed to open file '") + path + QStringLiteral("'\n") +
                                  file.errorString(),
                              QMessageBox::Ok);
    }
    bulkui::rememberDirectory(settingsDirectoryKey, path);
    // True means only that a file was chosen; it is also returned after the open error above.
    return true;
}

void save(QWidget *dialog, const Texts &texts, const QList<Key> &keys)
{
    const QString path = QFileDialog::getSaveFileName(dialog, QString::fromLatin1(texts.saveCaption),
                                                      bulkui::startDirectory(settingsDirectoryKey), QString::fromLatin1(texts.filter));
    if (path.isEmpty())
        return;
    const QByteArray bytes = write(QString::fromLatin1(texts.firstLine), keys);
    QSaveFile file(path);
    // The steps run in this order and stop at the first failure. Without commit() QSaveFile drops
    // its temporary file, so a short write leaves the old file intact.
    const bool saved = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    if (!saved) {
        QMessageBox::critical(dialog, QStringLiteral("Save Error"),
                              QStringLiteral("Failed to save file '") + path + QStringLiteral("'\n") +
                                  fileErrorText(file.error()),
                              QMessageBox::Ok);
    }
    bulkui::rememberDirectory(settingsDirectoryKey, path);
}

} // namespace transfersettings
