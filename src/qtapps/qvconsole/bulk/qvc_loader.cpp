// The load job and its progress window.
#include "qtapps/qvconsole/bulk/qvc_loader.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cerrno>
#include <cstring>

#include "libs/lulcommon/lul_diag.h"
#include "qtapps/qvconsole/meta/qvc_tables.h"

namespace {

// qvloader's words for a load whose rows were committed before its
// statistics could be updated.
constexpr char keptText[] = "The records imported are committed, but the table's statistics were not updated.";

BulkJob::Texts loadTexts()
{
    BulkJob::Texts texts = {
        "Load",          "Abort Load", "Another Load", "Load Failed", "Load aborted.", "\n------\n\n------\n",
        "Loading to: ", false,
    };
    texts.logTab = "Load / Unload";
    texts.abortBox = false;
    return texts;
}

// A field's character, by the rule; nothing for none, and nothing for the
// library's default.
std::optional<int32_t> character(const QString &field, lul_char_rule rule, int32_t libraryDefault = -1)
{
    lul_char_value value;
    lul_char_option(field.toUtf8().constData(), rule, &value);
    if (value.kind != lul_char_value::code || value.code_point == libraryDefault)
        return std::nullopt;
    return value.code_point;
}

} // namespace

int LoaderEvent::eventType = -1;

LoaderEvent::LoaderEvent(int type, int value, const QString &state) : BulkJobEvent(type, value), m_state(state) {}

LoaderEvent::~LoaderEvent() = default;

Loader::Loader(QWidget *window, DataItem *table) : BulkJobOf(window, table, loadTexts())
{
    std::memset(static_cast<void *>(&input), 0, sizeof input);
    makeWindows();
    if (auto *object = dynamic_cast<Table *>(table))
        dialog()->tableEdit->setText(object->qualifiedName());
}

Loader::~Loader()
{
    wait();
    freeParams();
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

loader_settings Loader::dialogSettings() const
{
    loader_settings s;
    const LoaderDlg *d = dialog();
    if (!d)
        return s;
    auto enabled = [](const QWidget *control) { return control->isEnabled(); };
    auto on = [&](const QAbstractButton *button) { return enabled(button) && button->isChecked(); };
    auto text = [&](const QLineEdit *edit) { return enabled(edit) ? edit->text() : QString(); };
    auto flag = [&](std::optional<int32_t> &option, const QAbstractButton *button) {
        if (on(button))
            option = 1;
    };
    auto filled = [&](std::optional<std::string> &option, const QLineEdit *edit) {
        if (!text(edit).isEmpty())
            option = text(edit).toStdString();
    };

    if (d->in.remove->isChecked())
        s.truncate_table = 1;
    // Shown as it is: an unchecked box turns the library's update off.
    s.update_statistics = d->in.updateStatistics->isChecked() ? 1 : 0;
    const QString start = text(d->in.startRecord);
    if (start != QLatin1String("1") && start.toInt() > 0)
        s.skip_records = start.toInt() - 1;
    lul_char_option(text(d->in.delimiter).toUtf8().constData(), LUL_CHAR_LOAD_FIELD, &s.field_separator);
    flag(s.naive_delimiting, d->in.naiveDelimiting);
    flag(s.separator_terminated, d->in.separatorTerminated);
    flag(s.truncate_strings, d->in.truncateColumn);
    flag(s.truncate_long_records, d->in.truncateRow);
    flag(s.pad_short_records, d->in.pad);
    // An empty or unreadable maximum is no maximum, never "load nothing".
    bool isNumber = false;
    const int maxRecords = text(d->in.maxRecords).toInt(&isNumber);
    if (isNumber && maxRecords != -1)
        s.max_records = maxRecords;
    // "Errors required to stop:" n: the load stops at the n-th error.
    const int toStop = text(d->in.errorsToStop).toInt(&isNumber);
    if (isNumber && toStop >= 1)
        s.max_conversion_errors = toStop - 1;
    filled(s.null_value, d->in.defaultNull);
    flag(s.load_no_nulls, d->in.noNulls);
    if (enabled(d->in.zeroLength))
        s.blank_as_empty = d->in.zeroLength->isChecked() ? 1 : 0;
    flag(s.trim_varchars, d->in.trimVarchars);
    s.quote_char = character(text(d->quoteCharEdit), LUL_CHAR_ONE, '"');
    flag(s.preserve_leading_spaces, d->preserveLeadingSpacesCheck);
    flag(s.implied_dp, d->in.impliedDecimals);
    s.decimal_point = character(text(d->in.decimal), LUL_CHAR_ONE, '.');
    s.thousand_separator = character(text(d->in.thousands), LUL_CHAR_ONE, ',');
    s.currency_symbol = character(text(d->in.currency), LUL_CHAR_ONE);
    filled(s.exclude_fields, d->in.excludedColumns);
    filled(s.date_format, d->in.dateFormat);
    filled(s.time_format, d->in.timeFormat);
    filled(s.timestamp_format, d->in.timestampFormat);
    s.char_for_unknown = character(text(d->in.codepoint), LUL_CHAR_ONE);

    s.table = d->tableEdit->text().toStdString();
    s.charset = "utf8";
    if (d->chooseCharsetRadio->isChecked() && !d->charsetEdit->text().isEmpty())
        s.charset = d->charsetEdit->text().toStdString();
    if (d->nrbRadio->isChecked()) {
        s.format = LOADER_FORMAT_NRB;
    } else if (d->userDefinedRadio->isChecked()) {
        s.format = LOADER_FORMAT_USER;
        s.format_string = d->formatEdit->text().toStdString();
    }
    // Refused records go to "Error log file:", after what earlier loads
    // put there, as many as "Errors required to log" says (0: all).
    const QString errorLog = text(d->errorLogFileEdit);
    if (!errorLog.isEmpty())
        s.rejects_file = QFile::encodeName(QFileInfo(errorLog).absoluteFilePath()).toStdString();
    s.rejects_append = true;
    s.rejects_limit = qMax(0, text(d->in.errorsToLog).toInt());
    return s;
}

bool Loader::readSettings()
{
    // Each run starts its figures afresh.
    rowsLoaded = 0;
    bytesLoaded = 0;
    fileSize = 0;
    rejectedRecords = 0;
    elapsedSeconds = 0;
    setShownProgress(0);
    stateText.clear();
    m_reason.clear();
    m_lines.clear();
    m_committed = false;
    if (!dialog())
        return false;
    m_settings = dialogSettings();
    loader_report_init(&m_report, &m_settings);
    m_fileName = dialog()->fileEdit->text();
    m_table = dialog()->tableEdit->text();
    m_login = BulkLibrary::loginOf(currentDatabase());
    return true;
}

int Loader::fail(const QString &text)
{
    failureText += text;
    m_reason = text;
    takeDiagnostics(true);
    if (abortRequested())
        m_reason = failureText = QString::fromLatin1(texts().abortedText);
    return 1;
}

int Loader::setupTransfer()
{
    clock.start();
    openContext([this] { loader_init(&context); });
    loader_set_progress_callback(&context, &Loader::progressCallback, static_cast<void *>(this));
    loader_set_state_callback(&context, &Loader::stateCallback, static_cast<void *>(this));
    const char *failed = nullptr;
    switch (loader_apply_settings(&context, &m_settings, &failed)) {
    case 0:
        break;
    case LOADER_SETTINGS_BAD_EXCLUDE:
        // A list the library cannot read would load columns the user excluded.
        return fail(QStringLiteral("invalid list of excluded columns '") +
                    QString::fromStdString(m_settings.exclude_fields.value_or(std::string())) + QLatin1Char('\''));
    case LOADER_SETTINGS_BAD_SEPARATOR:
        return fail(QStringLiteral("invalid field delimiter '") +
                    QString::fromStdString(m_settings.field_separator.bytes) + QLatin1Char('\''));
    default:
        return fail();
    }
    if (!bulkui::isTableName(m_table))
        return fail(QStringLiteral("'") + m_table + QStringLiteral("' is not a table or schema.table name"));
    dataFile = std::fopen(QFile::encodeName(m_fileName).constData(), "rb");
    if (!dataFile)
        return fail(QStringLiteral("cannot open data file '") + m_fileName + QStringLiteral("': ") +
                    QString::fromLocal8Bit(std::strerror(errno)));
    if (fseeko(dataFile, 0, SEEK_END) == 0) {
        fileSize = qMax<qint64>(0, ftello(dataFile));
        fseeko(dataFile, 0, SEEK_SET);
    }
    if (m_settings.format == LOADER_FORMAT_NRB) {
        char message[999] = "";
        if (loader_nrb_input_init(&input, dataFile, message, int(sizeof message)))
            return fail(QString::fromUtf8(message));
    } else if (loader_file_input_init(&input, dataFile)) {
        return fail();
    }
    inputOpen = true;
    // The load commits, and switches autocommit off while it runs, on a
    // connection the object tree does not share, made just before the
    // set-up needs it.
    QString reason;
    connection = bulkLibrary()->connect(&link, &m_login, 4, 0, &reason);
    if (!connection)
        return fail(reason);
    if (abortRequested())
        return fail();
    if (bulkLibrary()->loaderSetup(&context, connection, &m_settings, &input) || abortRequested())
        return fail();
    return 0;
}

void Loader::takeDiagnostics(bool failed)
{
    if (!contextOpen())
        return;
    const int64_t before = m_report.records;
    const lul_sink sink = log_text_sink(&m_lines);
    loader_drain_diags(&context, &m_report, &sink);
    // The first record the run left says why it failed.
    if (failed && before == 0 && m_report.records > 0) {
        failureText += QString::fromLocal8Bit(m_report.failure.c_str());
        m_reason = QString::fromLocal8Bit(m_report.reason.c_str());
    }
    // A load is one transaction: one whose link went is not sent again.
    if (failed)
        bulkLibrary()->runFailed(&link, connection, QString::fromLatin1(m_report.state.c_str()), m_reason);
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
    int rc = 1;
    try {
        rc = bulkLibrary()->loaderRun(&context, &input);
        m_committed = loader_committed(&context);
        takeDiagnostics(rc != 0);
    } catch (...) {
        rc = 1;
        m_reason = failureText = QStringLiteral("Exception in loader");
    }
    return rc;
}

void Loader::endTransfer()
{
    if (contextOpen()) {
        takeDiagnostics(false);
        loader_figures figures;
        loader_get_figures(&context, &m_report, &figures);
        rejectedRecords = figures.rejected;
    }
    const lul_sink sink = log_text_sink(&m_lines);
    lul_rejects_close(&m_report.rejects, &sink);
    elapsedSeconds = int(clock.elapsed() / 1000);
    freeParams();
}

void Loader::abortTransfer()
{
    abortContext([this] { loader_abort(&context); });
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
    closeContext([this] { loader_destroy(&context); });
    if (connection)
        bulkLibrary()->disconnect(&link, connection);
    connection = nullptr;
    m_login.wipe();
}

void Loader::takeResult()
{
    // A run that failed says why where the user is looking; one that failed
    // after its commit, that its rows are kept.
    if (rowsKept()) {
        stateText = QStringLiteral("Committed, statistics not updated");
        if (!m_reason.isEmpty())
            stateText += QStringLiteral(": ") + m_reason;
    } else if (status != 0) {
        const QString state = stateText.isEmpty() ? QStringLiteral("Failed") : stateText;
        stateText = m_reason.isEmpty() ? state : state + QStringLiteral(": ") + m_reason;
    }
}

QString Loader::failureBoxText() const
{
    const QString lines = QString::fromLocal8Bit(m_lines.c_str());
    const QString why = lines.isEmpty() ? m_reason : lines.trimmed();
    return rowsKept() ? QString::fromLatin1(keptText) + QStringLiteral("\n\n") + why : why;
}

void Loader::updateProgress()
{
    setShownProgress(elapsedSeconds);
    LoadProgressDlg *window = progressDialog();
    if (!window)
        return;
    const qint64 size = fileSize;
    const qint64 bytes = bytesLoaded;
    const int elapsed = elapsedSeconds;
    window->setValue(LoadProgressDlg::FileSize, QString::number(size));
    window->setValue(LoadProgressDlg::State, stateText);
    window->setValue(LoadProgressDlg::Bytes, QString::number(bytes));
    window->setValue(LoadProgressDlg::Rows, QString::number(qint64(rowsLoaded)));
    window->setValue(LoadProgressDlg::Rejected, QString::number(qint64(rejectedRecords)));
    window->setValue(LoadProgressDlg::Elapsed, QString::number(elapsed));
    // Nothing to measure against in an empty file; the library's byte
    // count may run past the file's size, and is -1 once the driver has
    // none to give. Nothing remains to estimate once the run has ended.
    QString percent;
    QString remaining;
    if (size > 0 && bytes >= 0) {
        percent = QString::number(qBound(0, int(double(bytes) / double(size) * 100.0), 100));
        const double rate = elapsed > 0 ? double(bytes) / double(elapsed) : 0.0;
        if (rate > 0 && bytes <= size && !runFinished())
            remaining = QString::number(int(double(size - bytes) / rate));
    }
    window->setValue(LoadProgressDlg::Percent, percent);
    window->setValue(LoadProgressDlg::Remaining, remaining);
}

QString Loader::reportSuccess() const
{
    // A load kept after a later step failed is no success, and no plain
    // failure either: a second load would add its rows again.
    QString report =
        (rowsKept() ? QString::fromLatin1(keptText) + QLatin1Char('\n') : QStringLiteral("Load succeeded.\n")) +
        QStringLiteral("Rows loaded: ") + QString::number(qint64(rowsLoaded)) + QStringLiteral(".\n");
    // What did not land is told with the load that went through: the
    // count, and every record with its reason as qvloader tells it.
    if (const qint64 rejected = rejectedRecords)
        report += QStringLiteral("Records rejected: ") + QString::number(rejected) + QStringLiteral(".\n");
    return report + QStringLiteral("Time: ") + QString::number(int(elapsedSeconds)) + QStringLiteral(" seconds.\n") +
           QString::fromLocal8Bit(m_lines.c_str()) + QStringLiteral("\n\n");
}

// ---------------------------------------------------------------- progress window

LoadProgressDlg::LoadProgressDlg(Loader *loader, QWidget *parent, Qt::WindowFlags)
    : BulkProgressDlg(loader, parent, QStringLiteral("Load Progress"),
                      {QStringLiteral("File:"), QStringLiteral("File size:"), QStringLiteral("Progress"),
                       QStringLiteral("Bytes loaded:"), QStringLiteral("Rows loaded:"),
                       QStringLiteral("Records rejected:"), QStringLiteral("Percent complete:"),
                       QStringLiteral("Time elapsed:"), QStringLiteral("Estimated time remaining:")},
                      QStringLiteral("Another Load"), QStringLiteral("Abort Load"))
{
    // The window widens to the reason a failed run gives.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

