/*
 * Saves a table model as fixed-width, delimited or HTML text and previews up to three rows of it.
 * A changed option leads to updatePreview(), which, like save(), first calls readSeparators() and
 * then takes its text from headerLine() and rowLine() or from htmlText(). For the file,
 * writeRecords() passes that text to Output, which encodes it and remembers a failed write.
 * metadataModel has one row for each result column, and its row number is also the index in
 * columnCombo and the key in columns. Either model may be null and then counts as empty.
 */
#include "qtapps/qvconsole/bulk/qvc_tablesaver.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <initializer_list>
#include <iconv.h>

#include "qtapps/qvconsole/bulk/qvc_bulkdialogs.h"
#include "qtapps/qvconsole/settings/qvc_configuration.h"
#include "qtapps/qvconsole/widgets/qvc_fileerror.h"

namespace {

// cellText() compares a cell's displayed text with this and puts the user's null text in its
// place.
const QString nullShown = QStringLiteral("(null)");

// A fixed width is padded out for every row: a display size such as a long
// column's two thousand million would ask for more memory than there is.
constexpr int maxColumnWidth = 32767;

// Digits only: "9", "09"; not "", "-1", "+9" or " 9". A number beyond an
// int counts as the largest int.
bool decimalNumber(const QString &text, int *value)
{
    if (text.isEmpty())
        return false;
    // Cut back to INT_MAX after each digit, so the next step stays far within 64 bits however long
    // the text is: "9999999999" gives 2147483647. value is left alone when the text is refused.
    qint64 number = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        number = std::min<qint64>(number * 10 + (c.unicode() - '0'), INT_MAX);
    }
    *value = int(number);
    return true;
}

// A separator or quote typed as a number from 1 to 127 is that character.
QString separatorText(const QString &text)
{
    int code = 0;
    // "9" becomes a tab and "44" a comma, while "0", "200" and ";" stay as typed. A digit as
    // separator therefore has to be given by its code: "49" for 1.
    if (decimalNumber(text, &code) && code >= 1 && code <= 127)
        return QString(QChar(code));
    return text;
}

// Text to the bytes of a character set through iconv; UTF-8 as it is when
// no set is named or iconv does not know the name. A character the set
// cannot hold becomes "?", as the export library writes it.
class Encoder
{
public:
    explicit Encoder(const QString &charset)
    {
        // A failed iconv_open returns the same -1 that cd starts with, so converts() answers for
        // both an empty and an unknown name.
        if (!charset.isEmpty())
            cd = iconv_open(charset.toLocal8Bit().constData(), "UTF-8");
    }
    ~Encoder()
    {
        if (converts())
            iconv_close(cd);
    }
    // A copy would close the same iconv descriptor a second time.
    Encoder(const Encoder &) = delete;
    Encoder &operator=(const Encoder &) = delete;

    QByteArray encode(const QString &text)
    {
        QByteArray utf8 = text.toUtf8();
        if (!converts())
            return utf8;
        QByteArray out;
        // A first guess of one and a half times the input plus 16, so 10 bytes get 31. convert()
        // enlarges the buffer when a set needs more.
        out.resize(utf8.size() + utf8.size() / 2 + 16);
        qsizetype used = 0;
        char *in = utf8.data();
        size_t inLeft = size_t(utf8.size());
        // Each turn converts up to the next character the set lacks, replaces that one and goes on
        // behind it, so the loop advances even when nothing can be converted.
        while (inLeft > 0) {
            if (!convert(&in, &inLeft, out, used)) {
                // The character that stopped iconv is skipped whole.
                const size_t skip = std::min(inLeft, sequenceLength(static_cast<unsigned char>(*in)));
                in += skip;
                inLeft -= skip;
                char question[] = "?";
                char *q = question;
                size_t qLeft = 1;
                // The question mark goes through iconv too, so that it takes the form the set
                // needs, such as two bytes in UTF-16. The bare byte is the last resort.
                if (!convert(&q, &qLeft, out, used)) {
                    ensureRoom(out, used, 1);
                    out[used++] = '?';
                }
            }
        }
        out.truncate(used);
        return out;
    }

    // What a stateful set needs to end in its initial state.
    QByteArray finish()
    {
        // To be called once, after the last encode(): the shift state carries over from one
        // encode() to the next, and ISO-2022-JP, for instance, may need an escape sequence back to
        // ASCII at the end.
        QByteArray out;
        if (!converts())
            return out;
        out.resize(32);
        char *dst = out.data();
        size_t dstLeft = size_t(out.size());
        // With no input iconv writes just the sequence that resets its state; dstLeft then tells
        // how much of the 32 bytes was not used.
        iconv(cd, nullptr, nullptr, &dst, &dstLeft);
        out.truncate(out.size() - qsizetype(dstLeft));
        return out;
    }

    bool converts() const { return cd != reinterpret_cast<iconv_t>(-1); }

private:
    // The length of a UTF-8 character from its first byte: 0xC3 starts two bytes, 0xE2 three and
    // 0xF0 four. Any byte below 0xC0 counts as one.
    static size_t sequenceLength(unsigned char lead)
    {
        if (lead >= 0xF0)
            return 4;
        if (lead >= 0xE0)
            return 3;
        if (lead >= 0xC0)
            return 2;
        return 1;
    }

    static void ensureRoom(QByteArray &out, qsizetype used, qsizetype room)
    {
        // Doubles, or grows to just what is needed if that is more. With 20 bytes, 10 of them used
        // and 16 wanted, the size becomes 40.
        if (out.size() - used < room)
            out.resize(std::max(out.size() * 2, used + room));
    }

    // Converts as much as iconv takes; false when it stopped at a character
    // it cannot convert (in then points at it).
    bool convert(char **in, size_t *inLeft, QByteArray &out, qsizetype &used)
    {
        while (*inLeft > 0) {
            ensureRoom(out, used, 16);
            // Taken anew on each turn, because a resize may have moved the buffer.
            char *dst = out.data() + used;
            size_t dstLeft = size_t(out.size() - used);
            const size_t rc = iconv(cd, in, inLeft, &dst, &dstLeft);
            // Saved at once, before another call can change errno.
            const int error = errno;
            // Updated before the result is looked at: iconv has kept what it converted before it
            // stopped, and in and inLeft have moved on with it.
            used = out.size() - qsizetype(dstLeft);
            if (rc != size_t(-1))
                return true;
            // Only the room ran out. The next turn goes on from where iconv stopped, in a buffer
            // twice the size.
            if (error == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            return false;
        }
        return true;
    }

    iconv_t cd = reinterpret_cast<iconv_t>(-1);
};

// The set the bytes are written in: the one chosen when iconv knows it,
// else UTF-8, which is what the encoder then writes.
QString writtenCharset(const QString &chosen)
{
    // Opens a converter just to learn whether iconv knows the name, by the same test Output's
    // encoder applies, so the name in the page and the bytes agree.
    const Encoder encoder(chosen);
    return encoder.converts() ? chosen : QStringLiteral("UTF-8");
}

// Writes encoded text to the file, remembering whether every write went.
class Output
{
public:
    Output(QIODevice *device, const QString &charset) : device(device), encoder(charset) {}

    void write(const QString &text) { put(encoder.encode(text)); }
    // Has to be the last call, as it adds the closing bytes of a stateful set. The answer covers
    // all the writes before it.
    bool finish()
    {
        put(encoder.finish());
        return ok;
    }

private:
    void put(const QByteArray &bytes)
    {
        // A short write counts as a failure. Once ok is false nothing more is written, so an error
        // early in a long save is not lost behind later writes that succeed.
        if (ok && !bytes.isEmpty())
            ok = device->write(bytes) == bytes.size();
    }

    QIODevice *device;
    Encoder encoder;
    bool ok = true;
};

QLabel *rightLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

QLineEdit *fixedField(const QString &label, int width)
{
    QLineEdit *field = bulkui::newField(label);
    field->setFixedWidth(width);
    return field;
}

} // namespace

// Builds the controls, then the column list, then the connections, and sets the defaults last.
// Filling the controls before they are connected keeps the slots from running on a dialog that is
// half built.
TableSaver::TableSaver(QAbstractItemModel *model, QAbstractItemModel *metadataModel, QWidget *parent,
                       Qt::WindowFlags flags)
    : QDialog(parent, flags), model(model), metadataModel(metadataModel)
{
    setWindowTitle(QStringLiteral("Save Table"));
    auto *layout = new QVBoxLayout(this);

    auto *fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(QStringLiteral("Filename:")));
    fileEdit = bulkui::newField(QStringLiteral("Filename:"));
    fileRow->addWidget(fileEdit, 1);
    QPushButton *fileButton = bulkui::newBrowseButton(QStringLiteral("Filename:"));
    fileRow->addWidget(fileButton);
    layout->addLayout(fileRow);

    auto *formats = new QButtonGroup(this);
    auto *formatBox = new QVBoxLayout;
    formatBox->setSpacing(3);
    fixedWidthRadio = bulkui::newRadio(QStringLiteral("Fixed width"), formats);
    delimitedRadio = bulkui::newRadio(QStringLiteral("Delimited"), formats);
    htmlRadio = bulkui::newRadio(QStringLiteral("Html"), formats);
    for (QRadioButton *radio : {fixedWidthRadio, delimitedRadio, htmlRadio})
        formatBox->addWidget(radio);
    formatBox->addStretch();

    auto *encodingBox = new QVBoxLayout;
    encodingBox->setSpacing(3);
    useEncodingCheck = bulkui::newCheck(QStringLiteral("Use encoding"));
    encodingCombo = new QComboBox;
    encodingCombo->setObjectName(QStringLiteral("Encoding"));
    encodingCombo->setFixedWidth(100);
    encodingCombo->addItems(iconvCharsetNames());
    encodingBox->addWidget(useEncodingCheck);
    encodingBox->addWidget(encodingCombo);
    encodingBox->addStretch();

    auto *leftColumn = new QVBoxLayout;
    leftColumn->addWidget(bulkui::newGroup(QStringLiteral("Format"), formatBox));
    leftColumn->addWidget(bulkui::newGroup(QStringLiteral("Encoding"), encodingBox));
    leftColumn->addStretch();

    auto *general = new QGridLayout;
    general->setSpacing(3);
    includeHeadersCheck = bulkui::newCheck(QStringLiteral("Include headers"));
    general->addWidget(includeHeadersCheck, 0, 0, 1, 2);
    recordSeparatorEdit = fixedField(QStringLiteral("Record separator:"), 40);
    fieldSeparatorEdit = fixedField(QStringLiteral("Field separator:"), 24);
    quoteCharEdit = fixedField(QStringLiteral("Quote character:"), 24);
    // Row 0 holds the check box, so the three fields take rows 1 to 3. row moves on only in the
    // second call, which keeps label and field together, and row 4 takes the spare height.
    int row = 1;
    for (QLineEdit *edit : {recordSeparatorEdit, fieldSeparatorEdit, quoteCharEdit}) {
        general->addWidget(rightLabel(edit->objectName()), row, 0);
        general->addWidget(edit, row++, 1);
    }
    general->setRowStretch(row, 1);

    auto *columnOptions = new QGridLayout;
    columnOptions->setSpacing(3);
    columnCombo = new QComboBox;
    columnCombo->setObjectName(QStringLiteral("Column"));
    columnCombo->setFixedWidth(100);
    columnWidthEdit = fixedField(QStringLiteral("Column width:"), 40);
    // Stands until columnChanged() puts the first column's type here; without metadata it stays.
    columnTypeLabel = new QLabel(QStringLiteral("INTEGER"));
    columnTypeLabel->setObjectName(QStringLiteral("Column type"));
    auto *advanced = new QPushButton(QStringLiteral("Advanced ..."));
    advanced->setEnabled(false);
    advanced->setAutoDefault(false);
    columnOptions->addWidget(columnCombo, 0, 0);
    columnOptions->addWidget(rightLabel(QStringLiteral("Column width:")), 0, 2);
    columnOptions->addWidget(columnWidthEdit, 0, 3);
    columnOptions->addWidget(columnTypeLabel, 1, 0, 1, 4);
    columnOptions->addWidget(advanced, 2, 3);
    columnOptions->setColumnMinimumWidth(1, 6);
    columnOptions->setRowStretch(3, 1);

    auto *optionsRow = new QHBoxLayout;
    optionsRow->addLayout(leftColumn);
    optionsRow->addWidget(bulkui::newGroup(QStringLiteral("General Options"), general));
    optionsRow->addWidget(bulkui::newGroup(QStringLiteral("Column Options"), columnOptions));
    optionsRow->addStretch();
    layout->addLayout(optionsRow);

    previewEdit = new QTextEdit;
    previewEdit->setObjectName(QStringLiteral("Preview"));
    previewEdit->setFixedHeight(112);
    previewEdit->setReadOnly(true);
    previewEdit->setLineWrapMode(QTextEdit::NoWrap);
    QFont monospace(QStringLiteral("Monospace"));
    monospace.setStyleHint(QFont::TypeWriter);
    previewEdit->setFont(monospace);
    auto *previewBox = new QVBoxLayout;
    previewBox->addWidget(previewEdit);
    layout->addWidget(bulkui::newGroup(QStringLiteral("Preview"), previewBox));
    layout->addStretch();

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *ok = new QPushButton(QStringLiteral("Ok"));
    ok->setObjectName(QStringLiteral("Ok"));
    // Return in a field saves, as "Ok" does.
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("Cancel"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    // Of each metadata row, cell 0 is the column's name, 1 its type and 2 its size.
    const int described = metadataModel ? metadataModel->rowCount() : 0;
    for (int r = 0; r < described; ++r) {
        columnCombo->addItem(metadataModel->index(r, 0).data(Qt::DisplayRole).toString());
        auto *column = new TableSaverColumn;
        int size = 0;
        // A size that is not a plain number leaves the width the new entry started with.
        if (decimalNumber(metadataModel->index(r, 2).data(Qt::DisplayRole).toString(), &size))
            column->width = std::min(size, maxColumnWidth);
        column->typeName = metadataModel->index(r, 1).data(Qt::DisplayRole).toString();
        // The map owns the entries and the destructor deletes them. The key equals the combo's
        // index and the column number that field() gets.
        columns.insert(r, column);
    }
    columnCombo->setCurrentIndex(0);
    // Called by hand, since the combo's signal is not connected yet.
    columnChanged(0);

    connect(fileButton, &QPushButton::clicked, this, &TableSaver::fileClicked);
    connect(ok, &QPushButton::clicked, this, &TableSaver::okClicked);
    connect(cancel, &QPushButton::clicked, this, &TableSaver::cancelClicked);
    // clicked comes from the user and not from setChecked(), so setDefaults() has to call
    // setEnabled() itself. The line edits below use textChanged, which does fire when the defaults
    // are filled in.
    for (QAbstractButton *button : std::initializer_list<QAbstractButton *>{
             fixedWidthRadio, delimitedRadio, htmlRadio, useEncodingCheck, includeHeadersCheck})
        connect(button, &QAbstractButton::clicked, this, &TableSaver::optionsChanged);
    for (QLineEdit *edit : {recordSeparatorEdit, fieldSeparatorEdit, quoteCharEdit})
        connect(edit, &QLineEdit::textChanged, this, &TableSaver::optionsChanged);
    connect(columnCombo, &QComboBox::currentIndexChanged, this, &TableSaver::columnChanged);
    connect(columnWidthEdit, &QLineEdit::textChanged, this, &TableSaver::columnWidthChanged);

    setDefaults();
    updatePreview();
}

TableSaver::~TableSaver()
{
    qDeleteAll(columns);
}

void TableSaver::setNullText(const QString &text)
{
    nullText = text;
    updatePreview();
}

QStringList TableSaver::iconvCharsetNames()
{
    // The list does not change while the console runs.
    static const QStringList names = [] {
        // Runs once, at the first call, and waits up to ten seconds for the program. The outcome
        // is kept either way: after a failure the list stays empty until the console is restarted.
        QProcess iconv;
        iconv.start(QStringLiteral("iconv"), {QStringLiteral("-l")});
        if (!iconv.waitForFinished(10000) || iconv.exitStatus() != QProcess::NormalExit)
            return QStringList();
        // One name a line when the output is not a terminal; a terminal gets
        // them comma-separated.
        QStringList found;
        static const QRegularExpression gaps(QStringLiteral("[,\\s]+"));
        for (QString name : QString::fromUtf8(iconv.readAllStandardOutput()).split(gaps, Qt::SkipEmptyParts)) {
            // The listing may end a name with two slashes: "UTF-8//" is kept as "UTF-8".
            if (name.endsWith(QLatin1String("//")))
                name.chop(2);
            if (!name.isEmpty())
                found << name;
        }
        found.sort(Qt::CaseSensitive);
        found.removeDuplicates();
        return found;
    }();
    return names;
}

// ---------------------------------------------------------------- slots

void TableSaver::okClicked()
{
    // After a failed save the dialog stays open with its settings, so that the user can choose
    // another file.
    if (save())
        accept();
}

void TableSaver::cancelClicked()
{
    reject();
}

void TableSaver::fileClicked()
{
    Configuration *configuration = appConfiguration();
    const QString directory =
        configuration ? configuration->getString("recentfiles/lastdirectory", QString()) : QString();
    fileEdit->setText(QFileDialog::getSaveFileName(
        this, QStringLiteral("Save Table As"), directory,
        QStringLiteral("Text File (*.txt);;Delimited File (*.csv);;HTML (*.htm *.html);;All files (*.*)")));
}

void TableSaver::setDefaults()
{
    delimitedRadio->setChecked(true);
    includeHeadersCheck->setChecked(true);
    recordSeparatorEdit->setText(QStringLiteral("CrLf"));
    fieldSeparatorEdit->setText(QStringLiteral(","));
    quoteCharEdit->setText(QStringLiteral("\""));
    useEncodingCheck->setChecked(false);
    const int utf8 = encodingCombo->findText(QStringLiteral("UTF-8"), Qt::MatchExactly | Qt::MatchCaseSensitive);
    // findText() gives -1 when the name is missing. Index 0 needs no action, as a combo that has
    // just been filled already stands there.
    if (utf8 > 0)
        encodingCombo->setCurrentIndex(utf8);
    setEnabled();
}

void TableSaver::setEnabled()
{
    // HTML uses none of the separators, fixed width only the record separator, and delimited all
    // three. The column width matters to fixed width alone.
    encodingCombo->setEnabled(useEncodingCheck->isChecked());
    recordSeparatorEdit->setEnabled(!htmlRadio->isChecked());
    fieldSeparatorEdit->setEnabled(delimitedRadio->isChecked());
    quoteCharEdit->setEnabled(delimitedRadio->isChecked());
    columnWidthEdit->setEnabled(fixedWidthRadio->isChecked());
}

void TableSaver::optionsChanged()
{
    setEnabled();
    updatePreview();
}

void TableSaver::columnChanged(int index)
{
    // An index of -1 means no selection, and a missing key gives null; the fields then keep what
    // they show.
    if (TableSaverColumn *column = index >= 0 ? columns.value(index) : nullptr) {
        // Setting the text runs columnWidthChanged(), which writes the same number back. That is
        // harmless because the combo already stands at the new column.
        columnWidthEdit->setText(QString::number(column->width));
        columnTypeLabel->setText(column->typeName);
    }
    updatePreview();
}

void TableSaver::columnWidthChanged(const QString &text)
{
    int width = 0;
    TableSaverColumn *column = columns.value(columnCombo->currentIndex());
    // Text that is no number, such as an empty field in the middle of typing, keeps the last
    // width. "99999" is stored as 32767, though the field goes on showing what was typed.
    if (!column || !decimalNumber(text, &width))
        return;
    column->width = std::min(width, maxColumnWidth);
    updatePreview();
}

// ---------------------------------------------------------------- the text

void TableSaver::readSeparators()
{
    // field() reads these copies and not the edits, so this has to run before headerLine() or
    // rowLine(); updatePreview() and save() both see to it.
    quote = separatorText(quoteCharEdit->text());
    doubledQuote = quote + quote;
    fieldSeparator = separatorText(fieldSeparatorEdit->text());
}

QString TableSaver::field(const QString &text, int column) const
{
    if (fixedWidthRadio->isChecked()) {
        const TableSaverColumn *described = columns.value(column);
        // A column without a description gets 12 characters. With a width of 4, "abcdef" becomes
        // "abcd" and "ab" gets two blanks. Neither separator nor quotes are used here.
        const int width = described ? described->width : 12;
        return text.left(width).leftJustified(width, QLatin1Char(' '));
    }
    QString value = text;
    // With the default quote, say "hi" is written as "say ""hi""". An empty quote is left out of
    // the replacement, since an empty search text would match between all the characters.
    if (!quote.isEmpty())
        value.replace(quote, doubledQuote, Qt::CaseSensitive);
    // The separator goes before each field but the first, so a line does not end with one.
    return (column > 0 ? fieldSeparator : QString()) + quote + value + quote;
}

QString TableSaver::headerLine()
{
    QString line;
    const int count = metadataModel ? metadataModel->rowCount() : 0;
    for (int c = 0; c < count; ++c)
        line += field(metadataModel->index(c, 0).data(Qt::DisplayRole).toString(), c);
    return line;
}

QString TableSaver::cellText(int row, int column)
{
    const QString text = model ? model->index(row, column).data(Qt::DisplayRole).toString() : QString();
    // The swap is made here, before quoting, padding or escaping, so a null text gets the same
    // treatment as any value.
    return text == nullShown ? nullText : text;
}

QString TableSaver::rowLine(int row)
{
    QString line;
    // The count comes from the metadata, as in headerLine(), so that both lines have the same
    // number of fields.
    const int count = metadataModel ? metadataModel->rowCount() : 0;
    for (int c = 0; c < count; ++c)
        line += field(cellText(row, c), c);
    return line;
}

void TableSaver::writeRecordSeparator(QString &out) const
{
    // Any other text still ends the record, so that records never run
    // together.
    out += recordSeparatorEdit->text() == QLatin1String("CrLf") ? QStringLiteral("\r\n") : QStringLiteral("\n");
}

QString TableSaver::chosenCharset() const
{
    // An empty name makes Encoder leave the text as UTF-8.
    return useEncodingCheck->isChecked() ? encodingCombo->currentText() : QString();
}

QString TableSaver::htmlText(int maxRows)
{
    // Values come from the server and labels from the query: escaped, so
    // that none of them can change the page.
    // The page names the set its bytes are in, also the UTF-8 written
    // without a chosen encoding: a browser would read it as Latin-1.
    QString html = QStringLiteral("<html>\n<head>\n<title>Results</title>\n");
    html += QStringLiteral("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=") +
            writtenCharset(chosenCharset()).toHtmlEscaped() + QStringLiteral("\">\n");
    html += QStringLiteral("</head>\n<body>\n<table border=\"1\">\n");
    if (includeHeadersCheck->isChecked()) {
        html += QStringLiteral("<tr>");
        const int count = metadataModel ? metadataModel->rowCount() : 0;
        for (int c = 0; c < count; ++c)
            html += QStringLiteral("<td>&nbsp;") +
                    metadataModel->index(c, 0).data(Qt::DisplayRole).toString().toHtmlEscaped() +
                    QStringLiteral("&nbsp;</td>\n");
        html += QStringLiteral("</tr>\n");
    }
    // A negative maxRows means all rows. Of 10 rows, 3 gives 3 and -1 gives 10; of 2 rows, 3 gives
    // 2.
    int rows = model ? model->rowCount() : 0;
    if (maxRows >= 0 && maxRows < rows)
        rows = maxRows;
    const int columnCount = model ? model->columnCount() : 0;
    for (int r = 0; r < rows; ++r) {
        html += QStringLiteral("<tr>");
        for (int c = 0; c < columnCount; ++c)
            html += QStringLiteral("<td>&nbsp;") + cellText(r, c).toHtmlEscaped() + QStringLiteral("&nbsp;</td>");
        html += QStringLiteral("</tr>\n");
    }
    html += QStringLiteral("</table>\n</body>\n</html>\n");
    return html;
}

void TableSaver::updatePreview()
{
    // Called while the dialog is still being built, before the defaults.
    if (!previewEdit)
        return;
    // Read again on each update, since this may run because one of these fields has just changed.
    readSeparators();
    if (htmlRadio->isChecked()) {
        previewEdit->setHtml(htmlText(3));
        return;
    }
    QString text;
    if (fixedWidthRadio->isChecked() || delimitedRadio->isChecked()) {
        if (includeHeadersCheck->isChecked())
            text += headerLine() + QLatin1Char('\n');
        // Three rows at most, the same number the HTML preview asks for, so that typing in an
        // option does not format a large grid each time.
        const int rows = std::min(model ? model->rowCount() : 0, 3);
        for (int r = 0; r < rows; ++r)
            text += rowLine(r) + QLatin1Char('\n');
    }
    // Plain text: a value that looks like markup is shown as it is written.
    previewEdit->setPlainText(text);
}

// ---------------------------------------------------------------- the file

bool TableSaver::writeRecords(QIODevice *device)
{
    Output out(device, chosenCharset());
    if (htmlRadio->isChecked()) {
        // The page is built as one string and written at once, unlike the records below.
        out.write(htmlText(-1));
        return out.finish();
    }
    QString chunk;
    if (includeHeadersCheck->isChecked()) {
        // The header stays in chunk and goes out together with the first rows.
        chunk = headerLine();
        writeRecordSeparator(chunk);
    }
    const int rows = model ? model->rowCount() : 0;
    for (int r = 0; r < rows; ++r) {
        chunk += rowLine(r);
        writeRecordSeparator(chunk);
        // Written in pieces: a large grid is not held twice in memory.
        if (chunk.size() > 65536) {
            // The size is checked after the record separator, so a piece ends at the end of a
            // record. It counts UTF-16 units, not encoded bytes.
            out.write(chunk);
            chunk.clear();
        }
    }
    // The rest, which may be empty; put() ignores empty text.
    out.write(chunk);
    return out.finish();
}

bool TableSaver::save()
{
    readSeparators();
    const QString name = fileEdit->text();
    // A file that is not committed leaves the one it was to replace as it
    // was; its temporary file goes with it.
    QSaveFile file(name);
    // The reason shown when the name is empty or the file cannot be opened; it is replaced below
    // if writing or committing fails.
    QFile::FileError error = QFile::OpenError;
    if (!name.isEmpty() && file.open(QIODevice::WriteOnly)) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The wait cursor is put back before anything can return or show a message box.
        const bool written = writeRecords(&file);
        QApplication::restoreOverrideCursor();
        // commit() puts the new file in place and is tried only when all the bytes went out.
        if (written && file.commit())
            return true;
        // A failed run may leave the file without an error of its own, for instance after a short
        // write; it is then reported as a write error.
        error = file.error() != QFile::NoError ? file.error() : QFile::WriteError;
    }
    QMessageBox::critical(this, QStringLiteral("Save Error"),
                          QStringLiteral("Failed to save file '") + name + QStringLiteral("'\n") +
                              fileErrorText(error),
                          QMessageBox::Ok);
    return false;
}
