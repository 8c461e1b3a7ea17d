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

#include "libs/lulcommon/lul_diag.h"
#include "qtapps/qvconsole/bulk/qvc_lulcalls.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"

namespace {

BulkJob::Texts unloadTexts()
{
    BulkJob::Texts texts = {
        "Unload", "Abort Unload", "Another Unload", "Unload Failed", "Unload aborted.", "\n------\n", false,
    };
    texts.logTab = "Load / Unload";
    texts.failureBox = false;
    return texts;
}

// The fetch buffer qvunloader sets: a few export blocks, so that each is
// copied out while it is still in the cache.
constexpr int fetchBuffer = 8 * UNLOADER_BUFFER_SIZE;

QString systemError(int number)
{
    return QString::fromLocal8Bit(std::strerror(number ? number : EIO));
}

} // namespace

int UnloaderEvent::eventType = -1;

UnloaderEvent::UnloaderEvent(int type, int value) : BulkJobEvent(type, value) {}

UnloaderEvent::~UnloaderEvent() = default;

Unloader::Unloader(QWidget *window, DataItem *table) : BulkJob(window, table, unloadTexts())
{
    std::memset(static_cast<void *>(&output), 0, sizeof output);
    m_dialog = new UnloaderDlg(this, window);
    m_progress = new UnloaderProgressDlg(this, window);
    if (auto *object = dynamic_cast<TableOrView *>(table))
        m_dialog->tableEdit->setText(object->qualifiedName());
}

Unloader::~Unloader()
{
    wait();
    freeParams();
    delete m_dialog;
    delete m_progress;
}

QDialog *Unloader::settingsDialog() const
{
    return m_dialog;
}

BulkProgressDlg *Unloader::progressWindow() const
{
    return m_progress;
}

void Unloader::newProgressWindow()
{
    m_progress = new UnloaderProgressDlg(this, mainWindow);
}

bool Unloader::fail(int code, const QString &text)
{
    status = code ? code : 1;
    failureText += text;
    takeDiagnostic();
    return false;
}

void Unloader::takeDiagnostic()
{
    if (!contextOpen || lulcalls::recorder)
        return;
    lul_diag_record record;
    if (unloader_next_diag(&context, &record)) {
        failureText += lulcalls::diagnosticText(record);
        lul_diag_record_free(&record);
    }
}

bool Unloader::setupParams()
{
    UnloaderDlg *d = m_dialog;
    rowsUnloaded = 0;
    bytesUnloaded = 0;
    elapsedSeconds = 0;
    setShownProgress(0);
    failureText.clear();
    status = 0;
    if (!d)
        return fail(1);

    int rc = LUL_CALL(unloader_init, &context);
    if (rc)
        return fail(rc);
    contextOpen = true;

    auto on = [](const QAbstractButton *button) { return button->isEnabled() && button->isChecked(); };
    auto text = [](const QLineEdit *edit) { return edit->isEnabled() ? edit->text() : QString(); };
    auto bytes = [](const QString &value) { return value.toStdString(); };

    const QString date = text(d->dateFormatEdit);
    if (!date.isEmpty() && (rc = LUL_CALL(unloader_set_date_format, &context, bytes(date).c_str())))
        return fail(rc);
    const QString time = text(d->timeFormatEdit);
    if (!time.isEmpty() && (rc = LUL_CALL(unloader_set_time_format, &context, bytes(time).c_str())))
        return fail(rc);
    const QString timestamp = text(d->timestampFormatEdit);
    if (!timestamp.isEmpty() && (rc = LUL_CALL(unloader_set_timestamp_format, &context, bytes(timestamp).c_str())))
        return fail(rc);
    const QString delimiter = text(d->delimiterEdit);
    if (!delimiter.isEmpty()) {
        int32_t code = ',';
        const QList<uint> points = delimiter.toUcs4();
        if (delimiter == QLatin1String("\\t") || delimiter == QLatin1String("09"))
            code = '\t';
        else if (points.size() == 1)
            code = int32_t(points.first());
        LUL_CALL(unloader_set_field_separator, &context, code);
    }
    const QString nullText = text(d->defaultNullEdit);
    if (!nullText.isEmpty() && (rc = LUL_CALL(unloader_set_null_value, &context, bytes(nullText).c_str())))
        return fail(rc);
    if (on(d->omitStringQuotesCheck))
        LUL_CALL(unloader_set_naive_delimiting, &context, 1);
    if (on(d->trimCharsCheck))
        LUL_CALL(unloader_set_trim_char, &context, 1);
    if (on(d->trimVarcharsCheck))
        LUL_CALL(unloader_set_trim_varchar, &context, 1);
    if (on(d->impliedDecimalPlacesCheck))
        LUL_CALL(unloader_set_implied_dp, &context, 1);

    // A query as typed, or a table name that goes into the query quoted
    // as the user quoted it; nothing else reaches the server.
    const QString source = d->tableEdit->text();
    QString query = userQuery(source);
    if (query.isNull()) {
        if (!lulcalls::isTableName(source))
            return fail(1, QStringLiteral("'") + source +
                               QStringLiteral("' is neither a query nor a table or schema.table name"));
        query = QStringLiteral("select * from ") + source;
    }
    LUL_CALL(unloader_set_progress_callback, &context, &Unloader::progressCallback, static_cast<void *>(this));

    if (lulcalls::recorder) {
        lulcalls::recorder(QStringLiteral("connect"));
    } else {
        QString reason;
        connection = lulcalls::openConnection(currentDatabase(), 5, fetchBuffer, &reason);
        if (!connection)
            return fail(1, reason);
    }

    const QString fileName = d->fileEdit->text();
    const QByteArray path = QFile::encodeName(fileName);
    replacing = d->deleteRadio->isChecked();
    if (replacing) {
        // The old file stays as it is until the unload has succeeded.
        char reason[300] = "";
        errno = 0;
        if (LUL_CALL(unloader_file_output_open, &output, path.constData(), reason, int(sizeof reason)))
            return fail(1, QStringLiteral("cannot open output file '") + fileName + QStringLiteral("': ") +
                               (reason[0] ? QString::fromLocal8Bit(reason) : systemError(errno)));
    } else {
        appendStream = std::fopen(path.constData(), "ab");
        if (!appendStream)
            return fail(1, QStringLiteral("cannot open output file '") + fileName + QStringLiteral("': ") +
                               systemError(errno));
        appendedFile = QFileInfo(fileName).absoluteFilePath();
        fseeko(appendStream, 0, SEEK_END);
        appendedFrom = qMax<qint64>(0, ftello(appendStream));
        if ((rc = LUL_CALL(unloader_file_output_init, &output, appendStream)))
            return fail(rc);
    }
    outputOpen = true;

    QString charset = QStringLiteral("UTF8");
    if (d->chooseCharsetRadio->isChecked() && !d->charsetEdit->text().isEmpty())
        charset = d->charsetEdit->text();
    if (d->delimitedRadio->isChecked()) {
        if ((rc = LUL_CALL(unloader_setup_default_format, &context, connection, bytes(query).c_str(),
                           bytes(charset).c_str())))
            return fail(rc);
        if (on(d->includeColumnNamesCheck) && !writeHeaderRow())
            return false;
    } else if (d->nrbRadio->isChecked()) {
        if ((rc = LUL_CALL(unloader_setup_nrb, &context, connection, bytes(query).c_str())))
            return fail(rc);
    } else if (d->compressedNrbRadio->isChecked()) {
        if ((rc = LUL_CALL(unloader_setup_compressed_nrb, &context, connection, bytes(query).c_str())))
            return fail(rc);
    } else {
        if ((rc = LUL_CALL(unloader_setup, &context, connection, bytes(query).c_str(), bytes(charset).c_str(),
                           bytes(d->formatEdit->text()).c_str(), int(UNLOADER_MODE_FORMAT))))
            return fail(rc);
    }
    return true;
}

bool Unloader::writeHeaderRow()
{
    std::vector<char> header(headerBufferSize);
    const int length = LUL_CALL(unloader_column_header, &context, static_cast<void *>(header.data()),
                                headerBufferSize);
    if (length < 0)
        return fail(length, QStringLiteral("can't create header row"));
    if (length > headerBufferSize)
        return fail(length, QStringLiteral("header row too long"));
    if (length == 0 || lulcalls::recorder)
        return true;
    // Through the output, so that the row goes where the data go.
    errno = 0;
    auto *chunk = new unloader_chunk{nullptr, reinterpret_cast<unsigned char *>(header.data()), int32_t(length)};
    if (output.write(&output, chunk) != length)
        return fail(1, QStringLiteral("cannot write header row: ") + systemError(errno));
    return true;
}

void Unloader::setupFailed()
{
    logReport();
}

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
    clock.start();
    int rc = 1;
    try {
        rc = unloader_run(&context, &output);
        if (rc) {
            takeDiagnostic();
        } else {
            // The new file takes the old one's place only now.
            errno = 0;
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
    rowsUnloaded = unloader_get_records(&context);
    bytesUnloaded = unloader_get_bytes(&context);
    elapsedSeconds = int(clock.elapsed() / 1000);
    return rc;
}

void Unloader::abortTransfer()
{
    if (contextOpen)
        unloader_abort(&context);
}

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
        std::fclose(appendStream);
        appendStream = nullptr;
        // What a run that did not finish added is taken back.
        if (status != 0)
            QFile::resize(appendedFile, appendedFrom);
    }
    if (contextOpen) {
        LUL_CALL(unloader_destroy, &context);
        contextOpen = false;
    }
    lulcalls::closeConnection(connection);
    connection = nullptr;
}

void Unloader::updateProgress()
{
    setShownProgress(elapsedSeconds);
    if (UnloaderProgressDlg *window = m_progress) {
        window->setValue(UnloaderProgressDlg::Rows, QString::number(qint64(rowsUnloaded)));
        window->setValue(UnloaderProgressDlg::Bytes, QString::number(qint64(bytesUnloaded)));
        window->setValue(UnloaderProgressDlg::Elapsed, QString::number(shownProgress()));
    }
}

QString Unloader::dataFileName() const
{
    return m_dialog ? m_dialog->fileEdit->text() : QString();
}

QString Unloader::reportSubject() const
{
    return QStringLiteral("Unloading from: ") + (m_dialog ? m_dialog->tableEdit->text() : QString()) +
           QLatin1Char('\n');
}

QString Unloader::reportSuccess() const
{
    return QStringLiteral("Unload succeeded.\nRows unloaded: ") + QString::number(qint64(rowsUnloaded)) +
           QStringLiteral(".\nBytes unloaded: ") + QString::number(qint64(bytesUnloaded)) +
           QStringLiteral(".\nTime: ") + QString::number(shownProgress()) + QStringLiteral(" seconds.\n\n\n");
}

void Unloader::updateLogFile()
{
    if (m_dialog)
        m_dialog->updateLogFile();
}

// ---------------------------------------------------------------- progress window

UnloaderProgressDlg::UnloaderProgressDlg(Unloader *unloader, QWidget *parent, Qt::WindowFlags)
    : BulkProgressDlg(unloader, parent, QStringLiteral("Unload Progress"),
                      {QStringLiteral("File:"), QStringLiteral("Rows unloaded:"), QStringLiteral("Bytes unloaded:"),
                       QStringLiteral("Time elapsed:")},
                      QStringLiteral("Another Unload"), QStringLiteral("Abort Unload"))
{
    connect(abortButton, &QPushButton::clicked, this, &UnloaderProgressDlg::buttonClicked);
    connect(anotherButton, &QPushButton::clicked, this, &UnloaderProgressDlg::anotherUnloadClicked);
}

UnloaderProgressDlg::~UnloaderProgressDlg() = default;

void UnloaderProgressDlg::buttonClicked()
{
    job->progressButtonClicked(abortButton->text());
}

void UnloaderProgressDlg::anotherUnloadClicked()
{
    job->progressButtonClicked(anotherButton->text());
}
