// The load job and its progress window.
#include "qtapps/qvconsole/bulk/qvc_loader.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cerrno>
#include <cstring>

#include "libs/loadcli/loader_fmt.h"
#include "libs/lulcommon/lul_diag.h"
#include "libs/lulcommon/lul_tool.h"
#include "qtapps/qvconsole/bulk/qvc_lulcalls.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"

namespace {

BulkJob::Texts loadTexts()
{
    BulkJob::Texts texts = {
        "Load", "Abort Load", "Another Load", "Load Failed", "Load aborted.", "\n------\n\n------\n", false,
    };
    texts.logTab = "Load / Unload";
    texts.failureBox = false;
    return texts;
}

// The one character of a field, or 0 when it holds none or more.
int32_t singleCharacter(const QString &text)
{
    const QList<uint> points = text.toUcs4();
    return points.size() == 1 ? int32_t(points.first()) : 0;
}

} // namespace

int LoaderEvent::eventType = -1;

LoaderEvent::LoaderEvent(int type, int value, const QString &state) : BulkJobEvent(type, value), m_state(state) {}

LoaderEvent::~LoaderEvent() = default;

Loader::Loader(QWidget *window, DataItem *table) : BulkJob(window, table, loadTexts())
{
    std::memset(static_cast<void *>(&input), 0, sizeof input);
    m_dialog = new LoaderDlg(this, window);
    m_progress = new LoadProgressDlg(this, window);
    if (auto *object = dynamic_cast<Table *>(table))
        m_dialog->tableEdit->setText(object->qualifiedName());
}

Loader::~Loader()
{
    wait();
    freeParams();
    delete m_dialog;
    delete m_progress;
}

QDialog *Loader::settingsDialog() const
{
    return m_dialog;
}

BulkProgressDlg *Loader::progressWindow() const
{
    return m_progress;
}

void Loader::newProgressWindow()
{
    m_progress = new LoadProgressDlg(this, mainWindow);
}

QString Loader::stateName(int state)
{
    switch (state) {
    case LOADER_STATE_ROLLING_BACK:
        return QStringLiteral("Rolling back");
    case LOADER_STATE_ROLLED_BACK:
        return QStringLiteral("Rolled back");
    case LOADER_STATE_UPDATING_STATISTICS:
        return QStringLiteral("Updating stats");
    case LOADER_STATE_STATISTICS_UPDATED:
        return QStringLiteral("Updated stats");
    case LOADER_STATE_FLUSHING:
        return QStringLiteral("Flushing");
    case LOADER_STATE_COMPLETE:
        return QStringLiteral("Complete");
    default:
        return QString();
    }
}

bool Loader::fail(int code, const QString &text)
{
    status = code ? code : 1;
    failureText += text;
    takeDiagnostics(true);
    return false;
}

bool Loader::setupParams()
{
    LoaderDlg *d = m_dialog;
    // Each run starts its figures afresh.
    rowsLoaded = 0;
    bytesLoaded = 0;
    fileSize = 0;
    elapsedSeconds = 0;
    setShownProgress(0);
    stateText.clear();
    failureText.clear();
    rejectedRecords = 0;
    unlistedRejects = 0;
    rejectReasons.clear();
    columnNames.clear();
    columnsFetched = false;
    status = 0;
    if (!d)
        return fail(1);

    int rc = LUL_CALL(loader_init, &context);
    if (rc)
        return fail(rc);
    contextOpen = true;

    auto enabled = [](const QWidget *control) { return control->isEnabled(); };
    auto on = [&](const QAbstractButton *button) { return enabled(button) && button->isChecked(); };
    auto text = [&](const QLineEdit *edit) { return enabled(edit) ? edit->text() : QString(); };
    auto bytes = [](const QString &value) { return value.toStdString(); };

    if (d->deleteRadio->isChecked())
        LUL_CALL(loader_set_truncate_table, &context, 1);
    // Shown as it is: an unchecked box turns the library's update off.
    LUL_CALL(loader_set_update_statistics, &context, d->updateStatisticsCheck->isChecked() ? 1 : 0);
    const QString start = text(d->startRecordEdit);
    if (start != QLatin1String("1") && start.toInt() > 0)
        LUL_CALL(loader_set_skip_records, &context, start.toInt() - 1);
    QString delimiter = text(d->delimiterEdit);
    if (enabled(d->delimiterEdit) && delimiter != QLatin1String(",")) {
        if (delimiter == QLatin1String("\\t") || delimiter == QLatin1String("09"))
            delimiter = QStringLiteral("\t");
        if (const int32_t code = singleCharacter(delimiter))
            LUL_CALL(loader_set_field_separator, &context, code);
        else if (!delimiter.isEmpty())
            LUL_CALL(loader_set_long_field_separator, &context, bytes(delimiter).c_str());
    }
    if (on(d->naiveDelimitingCheck))
        LUL_CALL(loader_set_naive_delimiting, &context, 1);
    if (on(d->separatorTerminatedCheck))
        LUL_CALL(loader_set_separator_terminated, &context, 1);
    if (on(d->truncateColumnCheck))
        LUL_CALL(loader_set_truncate_strings, &context, 1);
    if (on(d->truncateRowCheck))
        LUL_CALL(loader_set_truncate_long_records, &context, 1);
    if (on(d->padWithNullsCheck))
        LUL_CALL(loader_set_pad_short_records, &context, 1);
    // An empty or unreadable maximum is no maximum, never "load nothing".
    bool isNumber = false;
    const int maxRecords = text(d->maxRecordsEdit).toInt(&isNumber);
    if (isNumber && maxRecords != -1)
        LUL_CALL(loader_set_max_records, &context, maxRecords);
    // "Errors required to stop:" n: the load stops at the n-th error.
    const int toStop = text(d->errorsToStopEdit).toInt(&isNumber);
    if (isNumber && toStop >= 1)
        LUL_CALL(loader_set_max_conversion_errors, &context, toStop - 1);
    const QString nullText = text(d->defaultNullEdit);
    if (!nullText.isEmpty() && (rc = LUL_CALL(loader_set_null_value, &context, bytes(nullText).c_str())))
        return fail(rc);
    if (on(d->noNullsCheck))
        LUL_CALL(loader_set_load_no_nulls, &context, 1);
    if (enabled(d->zeroLengthStringsCheck))
        LUL_CALL(loader_set_blank_as_empty, &context, d->zeroLengthStringsCheck->isChecked() ? 1 : 0);
    if (on(d->trimVarcharsCheck))
        LUL_CALL(loader_set_trim_varchars, &context, 1);
    const int32_t quote = singleCharacter(text(d->quoteCharEdit));
    if (quote && quote != '"')
        LUL_CALL(loader_set_quote_char, &context, quote);
    if (on(d->preserveLeadingSpacesCheck))
        LUL_CALL(loader_set_preserve_leading_spaces, &context, 1);
    if (on(d->impliedDecimalPlacesCheck))
        LUL_CALL(loader_set_implied_dp, &context, 1);
    const int32_t decimal = singleCharacter(text(d->decimalPointEdit));
    if (decimal && decimal != '.')
        LUL_CALL(loader_set_decimal_point, &context, decimal);
    const int32_t thousands = singleCharacter(text(d->thousandsSeparatorEdit));
    if (thousands && thousands != ',')
        LUL_CALL(loader_set_thousand_separator, &context, thousands);
    if (const int32_t currency = singleCharacter(text(d->currencySymbolEdit)))
        LUL_CALL(loader_set_currency_symbol, &context, currency);
    // A list the library cannot read would load columns the user excluded.
    const QString excluded = text(d->excludedColumnsEdit);
    if (!excluded.isEmpty() && LUL_CALL(loader_set_exclude_fields, &context, bytes(excluded).c_str()) < 0)
        return fail(1, QStringLiteral("invalid list of excluded columns '") + excluded + QLatin1Char('\''));
    const QString date = text(d->dateFormatEdit);
    if (!date.isEmpty() && (rc = LUL_CALL(loader_set_date_format, &context, bytes(date).c_str())))
        return fail(rc);
    const QString time = text(d->timeFormatEdit);
    if (!time.isEmpty() && (rc = LUL_CALL(loader_set_time_format, &context, bytes(time).c_str())))
        return fail(rc);
    const QString timestamp = text(d->timestampFormatEdit);
    if (!timestamp.isEmpty() && (rc = LUL_CALL(loader_set_timestamp_format, &context, bytes(timestamp).c_str())))
        return fail(rc);
    if (const int32_t unknown = singleCharacter(text(d->codepointForUnknownEdit)))
        LUL_CALL(loader_set_char_for_unknown, &context, unknown);
    LUL_CALL(loader_set_progress_callback, &context, &Loader::progressCallback, static_cast<void *>(this));
    LUL_CALL(loader_set_state_callback, &context, &Loader::stateCallback, static_cast<void *>(this));

    // Rejected records of the run's diagnostics go to "Error log file:".
    errorLogFile = text(d->errorLogFileEdit);
    errorsToLog = qMax(0, text(d->errorsToLogEdit).toInt());

    const QString table = d->tableEdit->text();
    if (!lulcalls::isTableName(table))
        return fail(1, QStringLiteral("'") + table + QStringLiteral("' is not a table or schema.table name"));

    const QString fileName = d->fileEdit->text();
    dataFile = std::fopen(QFile::encodeName(fileName).constData(), "rb");
    if (!dataFile)
        return fail(1, QStringLiteral("cannot open data file '") + fileName + QStringLiteral("': ") +
                           QString::fromLocal8Bit(std::strerror(errno)));
    if (fseeko(dataFile, 0, SEEK_END) == 0) {
        fileSize = qMax<qint64>(0, ftello(dataFile));
        fseeko(dataFile, 0, SEEK_SET);
    }

    // The load commits, and switches autocommit off while it runs, on a
    // connection the object tree does not share.
    if (lulcalls::recorder) {
        lulcalls::recorder(QStringLiteral("connect"));
    } else {
        QString reason;
        connection = lulcalls::openConnection(currentDatabase(), 4, 0, &reason);
        if (!connection)
            return fail(1, reason);
    }

    QString charset = QStringLiteral("utf8");
    if (d->chooseCharsetRadio->isChecked() && !d->charsetEdit->text().isEmpty())
        charset = d->charsetEdit->text();
    if (d->delimitedRadio->isChecked()) {
        if ((rc = LUL_CALL(loader_file_input_init, &input, dataFile)))
            return fail(rc);
        inputOpen = true;
        if ((rc = LUL_CALL(loader_setup_for_table, &context, connection, bytes(table).c_str(),
                           bytes(charset).c_str())))
            return fail(rc);
    } else if (d->nrbRadio->isChecked()) {
        char message[999] = "";
        if ((rc = LUL_CALL(loader_nrb_input_init, &input, dataFile, message, int(sizeof message))))
            return fail(rc, QString::fromUtf8(message));
        inputOpen = true;
        if ((rc = LUL_CALL(loader_setup_nrb_input, &context, connection, bytes(table).c_str(), &input)))
            return fail(rc);
    } else {
        if ((rc = LUL_CALL(loader_file_input_init, &input, dataFile)))
            return fail(rc);
        inputOpen = true;
        if ((rc = LUL_CALL(loader_setup, &context, connection, bytes(table).c_str(), bytes(charset).c_str(),
                           bytes(d->formatEdit->text()).c_str())))
            return fail(rc);
    }
    return true;
}

void Loader::takeDiagnostics(bool failed)
{
    if (!contextOpen || lulcalls::recorder)
        return;
    FILE *rejected = nullptr;
    int logged = 0;
    bool first = true;
    lul_diag_record record;
    while (loader_next_diag(&context, &record)) {
        if (failed && first)
            failureText += lulcalls::diagnosticText(record);
        first = false;
        if (record.kind == LUL_DIAG_CONVERSION) {
            if (!columnsFetched) {
                columnsFetched = true;
                loader_column_names(&context, &columnNames);
            }
            ++rejectedRecords;
            rejectReasons += QString::fromLocal8Bit(lul_tool_conversion_text(&record, columnNames));
        }
        const bool room = errorsToLog == 0 || logged < errorsToLog;
        if (record.kind == LUL_DIAG_CONVERSION && record.record_text && !errorLogFile.isEmpty() && room) {
            if (!rejected)
                rejected = std::fopen(QFile::encodeName(QFileInfo(errorLogFile).absoluteFilePath()).constData(), "ab");
            if (rejected) {
                const size_t length = record.record_text_length > 0 ? size_t(record.record_text_length) : 0;
                std::fwrite(record.record_text, 1, length, rejected);
                // The server leaves the terminator off: each record gets
                // it back, so that the file can be corrected and loaded.
                const int terminator = context.conv.record_terminator;
                if (length > 0 && terminator > 0 && terminator < 128 &&
                    static_cast<unsigned char>(record.record_text[length - 1]) != terminator)
                    std::fputc(terminator, rejected);
                ++logged;
            }
        }
        lul_diag_record_free(&record);
    }
    if (rejected)
        std::fclose(rejected);
    // Beyond what the driver keeps records for, rejected records are only
    // counted.
    unlistedRejects = context.conversion_errors_unreported;
}

void Loader::setupFailed()
{
    logReport();
}

void Loader::progressCallback(loader_ctx *, int64_t records, int64_t bytes, void *user)
{
    auto *job = static_cast<Loader *>(user);
    job->rowsLoaded = records;
    job->bytesLoaded = bytes + records;
    job->elapsedSeconds = int(job->clock.elapsed() / 1000);
    if (job->progressDue())
        job->postJobEvent(1);
}

void Loader::stateCallback(loader_ctx *, void *user, int state, int)
{
    const QString name = stateName(state);
    if (name.isEmpty())
        return;
    auto *job = static_cast<Loader *>(user);
    QCoreApplication::postEvent(job, new LoaderEvent(LoaderEvent::eventType, 1, name));
}

void Loader::customEvent(QEvent *event)
{
    // Progress events of the shared job carry no state.
    if (auto *loaderEvent = dynamic_cast<LoaderEvent *>(event)) {
        if (!loaderEvent->state().isEmpty())
            stateText = loaderEvent->state();
    }
    BulkJob::customEvent(event);
}

int Loader::runTransfer()
{
    clock.start();
    int rc = 1;
    try {
        rc = loader_run(&context, &input);
        takeDiagnostics(rc != 0);
    } catch (...) {
        rc = 1;
        failureText = QStringLiteral("Exception in loader");
    }
    elapsedSeconds = int(clock.elapsed() / 1000);
    return rc;
}

void Loader::abortTransfer()
{
    if (contextOpen)
        loader_abort(&context);
}

void Loader::freeParams()
{
    if (inputOpen) {
        // The input's own release frees an NRB reader whole.
        if (input.close)
            input.close(&input);
        std::memset(static_cast<void *>(&input), 0, sizeof input);
        inputOpen = false;
    }
    if (dataFile) {
        std::fclose(dataFile);
        dataFile = nullptr;
    }
    if (contextOpen) {
        LUL_CALL(loader_destroy, &context);
        contextOpen = false;
    }
    lulcalls::closeConnection(connection);
    connection = nullptr;
}

void Loader::updateProgress()
{
    setShownProgress(elapsedSeconds);
    LoadProgressDlg *window = m_progress;
    if (!window)
        return;
    const qint64 size = fileSize;
    const qint64 bytes = bytesLoaded;
    const int elapsed = elapsedSeconds;
    window->setValue(LoadProgressDlg::FileSize, QString::number(size));
    window->setValue(LoadProgressDlg::State, stateText);
    window->setValue(LoadProgressDlg::Bytes, QString::number(bytes));
    window->setValue(LoadProgressDlg::Rows, QString::number(qint64(rowsLoaded)));
    window->setValue(LoadProgressDlg::Elapsed, QString::number(elapsed));
    // Nothing to measure against in an empty file; the library's byte
    // count may run past the file's size.
    QString percent;
    QString remaining;
    if (size > 0) {
        percent = QString::number(qBound(0, int(double(bytes) / double(size) * 100.0), 100));
        const double rate = elapsed > 0 ? double(bytes) / double(elapsed) : 0.0;
        if (rate > 0)
            remaining = QString::number(qMax(0, int(double(size - bytes) / rate)));
    }
    window->setValue(LoadProgressDlg::Percent, percent);
    window->setValue(LoadProgressDlg::Remaining, remaining);
}

QString Loader::dataFileName() const
{
    return m_dialog ? m_dialog->fileEdit->text() : QString();
}

QString Loader::reportSubject() const
{
    return QStringLiteral("Loading to: ") + (m_dialog ? m_dialog->tableEdit->text() : QString()) +
           QLatin1Char('\n');
}

QString Loader::reportSuccess() const
{
    QString report = QStringLiteral("Load succeeded.\nRows loaded: ") + QString::number(qint64(rowsLoaded)) +
                     QStringLiteral(".\n");
    // What did not land is told with the load that went through: the
    // count, and every record with its reason.
    if (const qint64 rejected = rejectedRecords + unlistedRejects)
        report += QStringLiteral("Records rejected: ") + QString::number(rejected) + QStringLiteral(".\n");
    return report + QStringLiteral("Time: ") + QString::number(int(elapsedSeconds)) + QStringLiteral(" seconds.\n") +
           rejectReasons + QStringLiteral("\n\n");
}

void Loader::updateLogFile()
{
    if (m_dialog)
        m_dialog->updateLogFile();
}

// ---------------------------------------------------------------- progress window

LoadProgressDlg::LoadProgressDlg(Loader *loader, QWidget *parent, Qt::WindowFlags)
    : BulkProgressDlg(loader, parent, QStringLiteral("Load Progress"),
                      {QStringLiteral("File:"), QStringLiteral("File size:"), QStringLiteral("Progress"),
                       QStringLiteral("Bytes loaded:"), QStringLiteral("Rows loaded:"),
                       QStringLiteral("Percent complete:"), QStringLiteral("Time elapsed:"),
                       QStringLiteral("Estimated time remaining:")},
                      QStringLiteral("Another Load"), QStringLiteral("Abort Load"))
{
    connect(abortButton, &QPushButton::clicked, this, &LoadProgressDlg::buttonClicked);
    connect(anotherButton, &QPushButton::clicked, this, &LoadProgressDlg::anotherLoadClicked);
}

LoadProgressDlg::~LoadProgressDlg() = default;

void LoadProgressDlg::buttonClicked()
{
    job->progressButtonClicked(abortButton->text());
}

void LoadProgressDlg::anotherLoadClicked()
{
    job->progressButtonClicked(anotherButton->text());
}
