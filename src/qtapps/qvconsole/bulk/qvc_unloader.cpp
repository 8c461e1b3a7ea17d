// The unload job and its progress window.
#include "qtapps/qvconsole/bulk/qvc_unloader.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cerrno>
#include <cstring>
#include <vector>

#include "libs/lulcommon/lul_charopt.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"

namespace {

BulkJob::Texts unloadTexts()
{
    BulkJob::Texts texts = {
        "Unload",           "Abort Unload", "Another Unload", "Unload Failed", "Unload aborted.", "\n------\n",
        "Unloading from: ", false,
    };
    texts.logTab = "Load / Unload";
    texts.abortBox = false;
    return texts;
}

// The fetch buffer qvunloader sets: a few export blocks, so that each is
// copied out while it is still in the cache.
constexpr int fetchBuffer = 8 * UNLOADER_BUFFER_SIZE;

// Gives the text for an errno value. Zero means that no cause was recorded and is shown as an I/O
// error, so that a failure is never explained with the text for success.
QString systemError(int number)
{
    return QString::fromLocal8Bit(std::strerror(number ? number : EIO));
}

} // namespace

Unloader::Unloader(QWidget *window, DataItem *table) : BulkJobOf(window, table, unloadTexts())
{
    // The structure holds function pointers, so it starts as zeros and is zeroed again whenever it
    // is released.
    std::memset(static_cast<void *>(&output), 0, sizeof output);
    // The windows must exist before the table name can be put into the dialog. Without a table or
    // view the cast gives null and the field is left alone.
    makeWindows();
    if (auto *object = dynamic_cast<TableOrView *>(table))
        dialog()->tableEdit->setText(object->qualifiedName());
}

Unloader::~Unloader()
{
    // Waiting comes first, because freeParams() closes the context, connection and output that a
    // run still uses.
    wait();
    freeParams();
}

// Turns the dialog into the settings of one run. An option whose control is disabled or empty is
// left unset instead of being passed as an empty value, so text left in a disabled date format
// field has no effect.
unloader_settings Unloader::dialogSettings() const
{
    unloader_settings s;
    const UnloaderDlg *d = dialog();
    if (!d)
        return s;
    auto on = [](const QAbstractButton *button) { return button->isEnabled() && button->isChecked(); };
    auto text = [](const QLineEdit *edit) { return edit->isEnabled() ? edit->text() : QString(); };
    auto filled = [&](std::optional<std::string> &option, const QLineEdit *edit) {
        if (!text(edit).isEmpty())
            option = text(edit).toStdString();
    };
    auto flag = [&](std::optional<int32_t> &option, const QAbstractButton *button) {
        if (on(button))
            option = 1;
    };

    filled(s.date_format, d->out.dateFormat);
    filled(s.time_format, d->out.timeFormat);
    filled(s.timestamp_format, d->out.timestampFormat);
    lul_char_value separator;
    lul_char_option(text(d->out.delimiter).toUtf8().constData(), LUL_CHAR_UNLOAD_FIELD, &separator);
    // Only a separator that was recognised as a character code is passed on; otherwise the option
    // stays unset.
    if (separator.kind == lul_char_value::code)
        s.field_separator = separator.code_point;
    filled(s.null_value, d->out.defaultNull);
    flag(s.naive_delimiting, d->out.omitQuotes);
    flag(s.trim_char, d->out.trimChars);
    flag(s.trim_varchar, d->out.trimVarchars);
    flag(s.implied_dp, d->out.impliedDecimals);

    // A query as typed, or a table name that goes into the query quoted
    // as the user quoted it; nothing else reaches the server.
    const QString source = d->tableEdit->text();
    // A null result means the text is not a query. Then sales.orders becomes "select * from
    // sales.orders", and text that is no table name either leaves the query empty, which
    // setupTransfer() reports as an error.
    QString query = userQuery(source);
    if (query.isNull() && bulkui::isTableName(source))
        query = QStringLiteral("select * from ") + source;
    s.query = query.toStdString();

    // UTF8 also stays in force when the user chose another character set but left its name blank.
    s.charset = "UTF8";
    if (d->chooseCharsetRadio->isChecked() && !d->charsetEdit->text().isEmpty())
        s.charset = d->charsetEdit->text().toStdString();
    // With the delimited button selected no branch applies, and the format keeps the value the
    // structure was created with.
    if (d->nrbRadio->isChecked()) {
        s.format = UNLOADER_FORMAT_NRB;
    } else if (d->compressedNrbRadio->isChecked()) {
        s.format = UNLOADER_FORMAT_COMPRESSED_NRB;
    } else if (d->userDefinedRadio->isChecked()) {
        s.format = UNLOADER_FORMAT_USER;
        s.format_string = d->formatEdit->text().toStdString();
    }
    s.include_header = d->delimitedRadio->isChecked() && on(d->out.includeColumnNames);
    return s;
}

// Copies what the run needs out of the widgets into members, so that setupTransfer() and the steps
// after it do not read the dialog. The counters, log lines and report are cleared first, since
// takeDiagnostics() tells the first failure by a record count of zero.
bool Unloader::readSettings()
{
    rowsUnloaded = 0;
    bytesUnloaded = 0;
    elapsedSeconds = 0;
    setShownProgress(0);
    m_lines.clear();
    m_report = lul_report();
    if (!dialog())
        return false;
    m_settings = dialogSettings();
    m_fileName = dialog()->fileEdit->text();
    m_source = dialog()->tableEdit->text();
    replacing = dialog()->deleteRadio->isChecked();
    m_login = BulkLibrary::loginOf(currentDatabase());
    return true;
}

void Unloader::takeDiagnostics()
{
    if (!contextOpen())
        return;
    // The count from before the drain keeps the failure text from being added twice: if the first
    // call leaves 2 records, a second call starts from 2 and adds nothing.
    const int64_t before = m_report.records;
    const lul_sink sink = log_text_sink(&m_lines);
    unloader_drain_diags(&context, &m_report, &sink);
    // The first record the run left says why it failed.
    if (before == 0 && m_report.records > 0)
        failureText += QString::fromLocal8Bit(m_report.failure.c_str());
    bulkLibrary()->runFailed(&link, connection, QString::fromLatin1(m_report.state.c_str()),
                             QString::fromLocal8Bit(m_report.reason.c_str()));
}

// Adds the text, then the library's diagnostics, and returns 1 so that a step can end with "return
// fail(...)". The abort test comes last because an abort must replace the whole text, including
// errors that the abort itself caused.
int Unloader::fail(const QString &text)
{
    failureText += text;
    takeDiagnostics();
    if (abortRequested())
        failureText = QString::fromLatin1(texts().abortedText);
    return 1;
}

int Unloader::openOutput()
{
    const QByteArray path = QFile::encodeName(m_fileName);
    if (replacing) {
        // The old file stays as it is until the unload has succeeded.
        char reason[300] = "";
        // Cleared so that, when the library gives no reason, systemError() does not report an
        // error left over from an earlier call.
        errno = 0;
        if (unloader_file_output_open(&output, path.constData(), reason, int(sizeof reason)))
            return fail(QStringLiteral("cannot open output file '") + m_fileName + QStringLiteral("': ") +
                        (reason[0] ? QString::fromLocal8Bit(reason) : systemError(errno)));
    } else {
        appendStream = std::fopen(path.constData(), "ab");
        if (!appendStream)
            return fail(QStringLiteral("cannot open output file '") + m_fileName + QStringLiteral("': ") +
                        systemError(errno));
        // Kept as an absolute path, because freeParams() opens the file again by name to shorten
        // it.
        appendedFile = QFileInfo(m_fileName).absoluteFilePath();
        fseeko(appendStream, 0, SEEK_END);
        // The length before the run is what a failed run goes back to: a file of 1000 bytes that
        // grew to 1400 is cut to 1000 again. A file created by this run ends up empty.
        appendedFrom = qMax<qint64>(0, ftello(appendStream));
        if (unloader_file_output_init(&output, appendStream))
            return fail();
    }
    // Set only after an open succeeded, so freeParams() does not release an output that was never
    // set up. An append stream is closed there in either case.
    outputOpen = true;
    return 0;
}

// Prepares the run in a fixed order: context, settings, connection, output, unload setup, header
// row. The output is opened only after the connection stands, so a failed login neither creates
// nor touches a file. What was opened before a failure stays open until freeParams() releases it.
int Unloader::setupTransfer()
{
    clock.start();
    openContext([this] { unloader_init(&context); });
    if (unloader_apply_settings(&context, &m_settings, nullptr))
        return fail();
    if (m_settings.query.empty())
        return fail(QStringLiteral("'") + m_source +
                    QStringLiteral("' is neither a query nor a table or schema.table name"));
    unloader_set_progress_callback(&context, &Unloader::progressCallback, static_cast<void *>(this));
    QString reason;
    connection = bulkLibrary()->connect(&link, &m_login, 5, fetchBuffer, &reason);
    if (!connection)
        return fail(reason);
    // When openOutput() failed it has already stored its message; this second fail() adds no text
    // of its own. After an abort it puts the abort text in place.
    if (openOutput() || abortRequested())
        return fail();
    if (bulkLibrary()->unloaderSetup(&context, connection, &m_settings) || abortRequested())
        return fail();
    if (!m_settings.include_header)
        return 0;
    // Through the output, so that the row goes where the data go.
    int length = 0;
    switch (bulkLibrary()->unloaderHeader(&context, &output, headerBufferSize, &length)) {
    case 0:
        return 0;
    case UNLOADER_HEADER_TOO_LONG:
        return fail(QStringLiteral("header row too long"));
    case UNLOADER_HEADER_UNWRITTEN:
        return fail(QStringLiteral("cannot write header row: ") + systemError(errno));
    default:
        return fail(QStringLiteral("can't create header row"));
    }
}

// Called by the library during the run with the job as its user pointer. It only stores the
// numbers and posts an event when one is due; updateProgress() writes them to the window. Whole
// seconds are cut, not rounded, so 2999 ms counts as 2.
void Unloader::progressCallback(void *user, int64_t records, int64_t bytes)
{
    auto *job = static_cast<Unloader *>(user);
    job->rowsUnloaded = records;
    job->bytesUnloaded = bytes;
    job->elapsedSeconds = int(job->clock.elapsed() / 1000);
    if (job->progressDue())
        job->postJobEvent(1);
}

int Unloader::runTransfer()
{
    // Failure is assumed until the library reports otherwise, and an exception is turned into a
    // failed result instead of leaving this method.
    int rc = 1;
    try {
        rc = bulkLibrary()->unloaderRun(&context, &output);
        if (rc) {
            takeDiagnostics();
        } else {
            // The new file takes the old one's place only now.
            errno = 0;
            // A flush in append mode brings out a write error while the result can still become a
            // failure; the later fclose() in freeParams() does not change it.
            const int closed = replacing ? unloader_file_output_finish(&output) : output.flush(&output);
            if (closed != 0) {
                rc = 1;
                failureText = QStringLiteral("cannot write output file: ") + systemError(errno);
            }
        }
    } catch (...) {
        rc = 1;
        failureText = QStringLiteral("Crash in unloader");
    }
    return rc;
}

void Unloader::endTransfer()
{
    if (contextOpen()) {
        // The final counts must be read before freeParams() destroys the context. They replace
        // those of the last progress call, which may be behind.
        rowsUnloaded = unloader_get_records(&context);
        bytesUnloaded = unloader_get_bytes(&context);
    }
    elapsedSeconds = int(clock.elapsed() / 1000);
    freeParams();
}

void Unloader::abortTransfer()
{
    abortContext([this] { unloader_abort(&context); });
}

// Releases whatever the run opened and can be called repeatedly, as endTransfer() and the
// destructor both do: each part is tested first and reset afterwards. The output goes before the
// stream it writes to, and the context before its connection.
void Unloader::freeParams()
{
    if (outputOpen) {
        // Without a finish, the replace-mode output removes its new file.
        if (output.free)
            output.free(&output);
        std::memset(static_cast<void *>(&output), 0, sizeof output);
        outputOpen = false;
    }
    if (appendStream) {
        // Closing comes before the resize, since fclose() writes out buffered data that would
        // otherwise land in the file after the cut.
        std::fclose(appendStream);
        appendStream = nullptr;
        // What a run that did not finish added is taken back.
        if (status != 0)
            QFile::resize(appendedFile, appendedFrom);
    }
    closeContext([this] { unloader_destroy(&context); });
    if (connection)
        bulkLibrary()->disconnect(&link, connection);
    connection = nullptr;
    // The login is needed only for one run; readSettings() fetches it again for the next.
    m_login.wipe();
}

QString Unloader::failureBoxText() const
{
    // The log lines from the library are preferred; the job's own text is shown when they are
    // empty or only blanks.
    const QString lines = QString::fromLocal8Bit(m_lines.c_str()).trimmed();
    return lines.isEmpty() ? failureText : lines;
}

void Unloader::updateProgress()
{
    // Stored even when there is no window, because reportSuccess() takes its time from this value.
    setShownProgress(elapsedSeconds);
    if (UnloaderProgressDlg *window = progressDialog()) {
        window->setValue(UnloaderProgressDlg::Rows, QString::number(qint64(rowsUnloaded)));
        window->setValue(UnloaderProgressDlg::Bytes, QString::number(qint64(bytesUnloaded)));
        window->setValue(UnloaderProgressDlg::Elapsed, QString::number(shownProgress()));
    }
}

QString Unloader::reportSuccess() const
{
    return QStringLiteral("Unload succeeded.\nRows unloaded: ") + QString::number(qint64(rowsUnloaded)) +
           QStringLiteral(".\nBytes unloaded: ") + QString::number(qint64(bytesUnloaded)) +
           QStringLiteral(".\nTime: ") + QString::number(shownProgress()) + QStringLiteral(" seconds.\n\n\n");
}

// ---------------------------------------------------------------- progress window

UnloaderProgressDlg::UnloaderProgressDlg(Unloader *unloader, QWidget *parent, Qt::WindowFlags)
    : BulkProgressDlg(unloader, parent, QStringLiteral("Unload Progress"),
                      {QStringLiteral("File:"), QStringLiteral("Rows unloaded:"), QStringLiteral("Bytes unloaded:"),
                       QStringLiteral("Time elapsed:")},
                      QStringLiteral("Another Unload"), QStringLiteral("Abort Unload"))
{
}

