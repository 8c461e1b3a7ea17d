// The data-source dialog and its advanced settings. Every control carries
// its control number as its object name ("ctl1101"), so that tests and
// accessibility tools find it.

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

#include <climits>

#include "libs/nrvodbcsetup/setup.h"

namespace {

const char kInvalidSettings[] = "Invalid settings";

// Hands the widget back with its own type, so that creating, naming and storing it fit in one
// expression. The widget has no parent yet; it gets one when its layout is installed in a frame or
// dialog.
template <typename W>
W *control(W *widget, int id)
{
    widget->setObjectName(QStringLiteral("ctl%1").arg(id));
    return widget;
}

QLabel *label(int id, const char *text, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    QLabel *l = control(new QLabel(QString::fromUtf8(text)), id);
    l->setAlignment(align);
    return l;
}

QCheckBox *checkBox(int id, const char *text)
{
    return control(new QCheckBox(QString::fromUtf8(text)), id);
}

// A heading over an etched frame that holds the given layout.
void addFramedGroup(QVBoxLayout *outer, int headingId, const char *heading, int frameId, QLayout *inner)
{
    QLabel *h = label(headingId, heading);
    // Works on a copy of the font, so only this heading turns bold.
    QFont bold = h->font();
    bold.setBold(true);
    h->setFont(bold);
    outer->addWidget(h);
    QFrame *frame = control(new QFrame, frameId);
    frame->setFrameStyle(QFrame::Box | QFrame::Sunken);
    // Installing the layout makes the frame the owner of it and the parent of the widgets already
    // placed in it. This is why the callers build their inner layouts without a parent.
    frame->setLayout(inner);
    outer->addWidget(frame);
}

// Record texts are UTF-8. Conversion stops at the first null byte, because it goes through c_str.
QString fromRecord(const std::string &text)
{
    return QString::fromUtf8(text.c_str());
}

// setup_cut gets the UTF-8 bytes, not the characters that a line edit's maximum length counts: an
// "é" is one character there but two bytes here.
std::string toRecord(const QString &text)
{
    return setup_cut(text.toUtf8().toStdString());
}

// The text form in which both dialogs store their check boxes; setup_flag turns it back when they
// load.
const char *yesNo(bool on)
{
    return on ? "Y" : "N";
}

// Decimal digits only, within int, meeting the condition.
bool validNumber(const QString &text, bool allowZero, long *value)
{
    // INT_MAX, 2147483647, has ten digits, so a longer text cannot fit unless it is padded with
    // zeros, and such padding is refused as well.
    if (text.isEmpty() || text.size() > 10)
        return false;
    // Tested by hand because toLong would also read "-5" or " 5", which are to be refused.
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    // Leading zeros within ten digits are accepted, and callers store the parsed number rather
    // than the text: "010" is saved as "10". On failure the caller's value is left untouched.
    long v = text.toLong();
    if (v > INT_MAX || (v == 0 && !allowZero))
        return false;
    *value = v;
    return true;
}

// The parent window is brought away from the screen's corner, and the
// dialog opens a little below and right of it.
void placeNear(QDialog *dialog, QWidget *parent)
{
    // Without a parent the position is left to the window system.
    if (!parent)
        return;
    QWidget *top = parent->window();
    QPoint corner = top->pos();
    // Both coordinates must be below 50 for the parent to move. From (10, 20) it goes to (100,
    // 100) and the dialog opens at (130, 130); from (10, 400) it stays and the dialog opens at
    // (40, 430).
    if (corner.x() < 50 && corner.y() < 50) {
        top->move(100, 100);
        corner = QPoint(100, 100);
    }
    // Keeps the dialog from opening at negative coordinates: a parent at (-200, 60) gives (0, 90).
    dialog->move(qMax(0, corner.x() + 30), qMax(0, corner.y() + 30));
}

// Cancel is connected here, but OK is only handed back. The dialogs connect it to their
// takeSettings, which accepts only after its checks have passed.
void buttonRow(QHBoxLayout *row, QDialog *dialog, QPushButton **ok)
{
    *ok = control(new QPushButton(QStringLiteral("OK")), 1);
    (*ok)->setDefault(true);
    QPushButton *cancel = control(new QPushButton(QStringLiteral("Cancel")), 2);
    // The stretch pushes OK and Cancel to the right; a button added to the row beforehand, such as
    // Advanced, stays at the left.
    row->addStretch();
    row->addWidget(*ok);
    row->addWidget(cancel);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

// Edits the record of the dialog that opened it, in place and without a copy. The controls are
// filled from the record on construction and written back by takeSettings on OK. Nothing is saved
// to the profile here: the changes wait in the record until SetupDialog calls setup_save.
class AdvancedDialog : public QDialog {
public:
    AdvancedDialog(SetupRecord *record, QWidget *parent) : QDialog(parent), record_(record)
    {
        setWindowTitle(QStringLiteral("Brenvik ODBC Driver Setup (Advanced)"));
        setObjectName(QStringLiteral("dlg1003"));
        auto *outer = new QVBoxLayout(this);

        auto *misc = new QVBoxLayout;
        trim_ = checkBox(1118, "Trim trailing spaces from results");
        preserve_ = checkBox(1119, "Preserve cursors across transactions (causes caching of result set)");
        cache_ = control(new QLineEdit, 1121);
        atNow_ = checkBox(1122, "Append AT NOW to dictionary queries");
        inChars_ = checkBox(1123, "Report column byte sizes in characters (workaround for badly-behaved applications)");
        capOn_ = checkBox(1124, "Cap column names to");
        cap_ = control(new QLineEdit, 1125);
        longVarchar_ = checkBox(1145, "Accept SQL_LONGVARCHAR as synonym for SQL_VARCHAR in SQLBindParameter");
        misc->addWidget(trim_);
        misc->addWidget(preserve_);
        auto *cacheRow = new QHBoxLayout;
        cacheRow->addSpacing(16);
        cacheRow->addWidget(label(1120, "Maximum result set cache size (bytes)"));
        cacheRow->addWidget(cache_);
        cacheRow->addStretch();
        misc->addLayout(cacheRow);
        misc->addWidget(atNow_);
        misc->addWidget(inChars_);
        auto *capRow = new QHBoxLayout;
        capRow->addWidget(capOn_);
        cap_->setMaximumWidth(60);
        capRow->addWidget(cap_);
        capRow->addWidget(label(1126, "characters"));
        capRow->addStretch();
        misc->addLayout(capRow);
        misc->addWidget(longVarchar_);
        addFramedGroup(outer, 1117, "Miscellaneous", 1143, misc);

        auto *debug = new QVBoxLayout;
        debugOn_ = checkBox(1128, "Enable debug logging");
        truncate_ = control(new QRadioButton(QStringLiteral("Truncate debug file")), 1129);
        append_ = control(new QRadioButton(QStringLiteral("Append to debug file")), 1130);
        logFile_ = control(new QLineEdit, 1132);
        browse_ = control(new QPushButton(QStringLiteral("Browse...")), 1140);
        debug->addWidget(debugOn_);
        // The two buttons exclude each other without a button group, because Qt does this for
        // radio buttons with the same parent, and both end up in the debugging frame. Moving one
        // to another frame would break the pair.
        for (QRadioButton *radio : {truncate_, append_}) {
            auto *row = new QHBoxLayout;
            row->addSpacing(16);
            row->addWidget(radio);
            debug->addLayout(row);
        }
        auto *fileRow = new QHBoxLayout;
        fileRow->addSpacing(16);
        fileRow->addWidget(label(1131, "Log file"));
        fileRow->addWidget(logFile_, 1);
        fileRow->addWidget(browse_);
        debug->addLayout(fileRow);
        addFramedGroup(outer, 1127, "Debugging", 1144, debug);

        auto *buttons = new QHBoxLayout;
        buttonRow(buttons, this, &ok_);
        outer->addLayout(buttons);

        // Runs before the signals are connected, so ticking the boxes does not call updateEnabled
        // each time; load calls it once at its end.
        load();
        connect(preserve_, &QCheckBox::toggled, this, [this] { updateEnabled(); });
        connect(capOn_, &QCheckBox::toggled, this, [this] { updateEnabled(); });
        connect(debugOn_, &QCheckBox::toggled, this, [this] { updateEnabled(); });
        connect(browse_, &QPushButton::clicked, this, [this] { chooseLogFile(); });
        // Leads to takeSettings and not to accept, so that a refused value leaves the dialog open.
        connect(ok_, &QPushButton::clicked, this, [this] { takeSettings(); });
    }

private:
    // Returns a reference into the record, so an assignment to it changes the record at once.
    std::string &slot(int s) { return record_->values[s].text; }

    void load()
    {
        trim_->setChecked(setup_flag(slot(SLOT_TRIM)));
        preserve_->setChecked(setup_flag(slot(SLOT_PRESERVE_CURSORS)));
        atNow_->setChecked(setup_flag(slot(SLOT_AT_NOW)));
        inChars_->setChecked(setup_flag(slot(SLOT_BYTES_IN_CHARS)));
        longVarchar_->setChecked(setup_flag(slot(SLOT_LONG_VARCHAR)));
        debugOn_->setChecked(setup_flag(slot(SLOT_DEBUG)));
        // An empty or non-numeric text gives 0, which means no cap. The box is then clear and 32
        // appears only as a proposal; it reaches the record only if the box is ticked.
        long cap = atol(slot(SLOT_COLUMN_NAME_CAP).c_str());
        capOn_->setChecked(cap > 0);
        cap_->setText(cap > 0 ? QString::number(cap) : QStringLiteral("32"));
        // An empty slot shows 100000000 in the same way. A stored number above INT_MAX is shown as
        // it is, but takeSettings refuses it while cursors are preserved.
        long long cache = atoll(slot(SLOT_CURSOR_CACHE).c_str());
        cache_->setText(cache > 0 ? QString::number(cache) : QStringLiteral("100000000"));
        (setup_flag(slot(SLOT_DEBUG_APPEND)) ? append_ : truncate_)->setChecked(true);
        logFile_->setText(fromRecord(slot(SLOT_DEBUG_FILE)));
        updateEnabled();
    }

    // Disabling a control does not empty it, so unticking a box and ticking it again brings back
    // what was typed.
    void updateEnabled()
    {
        cache_->setEnabled(preserve_->isChecked());
        cap_->setEnabled(capOn_->isChecked());
        for (QWidget *w : std::initializer_list<QWidget *>{truncate_, append_, logFile_, browse_})
            w->setEnabled(debugOn_->isChecked());
    }

    void chooseLogFile()
    {
        QFileDialog chooser(this, QStringLiteral("Debug log file to write to"), logFile_->text());
        // Save mode with any file lets the user name a log that does not exist yet.
        chooser.setAcceptMode(QFileDialog::AcceptSave);
        chooser.setFileMode(QFileDialog::AnyFile);
        chooser.setNameFilters({QStringLiteral(".log file (*.log)"), QStringLiteral("All Files (*)")});
        // Added to a name typed without a suffix: "trace" becomes "trace.log".
        chooser.setDefaultSuffix(QStringLiteral("log"));
        if (!logFile_->text().isEmpty())
            chooser.selectFile(logFile_->text());
        // Cancelling the chooser leaves the typed name alone.
        if (chooser.exec() == QDialog::Accepted && !chooser.selectedFiles().isEmpty())
            logFile_->setText(chooser.selectedFiles().first());
    }

    // Values stored before a failing check stay in the record.
    void takeSettings()
    {
        slot(SLOT_TRIM) = yesNo(trim_->isChecked());
        slot(SLOT_PRESERVE_CURSORS) = yesNo(preserve_->isChecked());
        long value = 0;
        // With preservation off the field is not checked and the slot is emptied, so a bad number
        // in the disabled field cannot block OK. The column name cap below follows the same
        // pattern.
        if (!preserve_->isChecked()) {
            slot(SLOT_CURSOR_CACHE).clear();
        } else if (validNumber(cache_->text(), false, &value)) {
            slot(SLOT_CURSOR_CACHE) = std::to_string(value);
        } else {
            setup_message(this, "Maximum cursor cache size must be a positive integer.", kInvalidSettings);
            return;
        }
        slot(SLOT_AT_NOW) = yesNo(atNow_->isChecked());
        slot(SLOT_BYTES_IN_CHARS) = yesNo(inChars_->isChecked());
        slot(SLOT_LONG_VARCHAR) = yesNo(longVarchar_->isChecked());
        if (!capOn_->isChecked()) {
            slot(SLOT_COLUMN_NAME_CAP).clear();
        } else if (validNumber(cap_->text(), false, &value)) {
            slot(SLOT_COLUMN_NAME_CAP) = std::to_string(value);
        } else {
            setup_message(this, "Column name cap must be a positive integer.", kInvalidSettings);
            return;
        }
        // Unlike the cache size and the cap, the append choice and the file name are stored even
        // with logging off, so they are still there when it is turned on again.
        slot(SLOT_DEBUG) = yesNo(debugOn_->isChecked());
        slot(SLOT_DEBUG_APPEND) = yesNo(append_->isChecked());
        slot(SLOT_DEBUG_FILE) = toRecord(logFile_->text());
        // An empty file name is refused only while logging is on. The slots above have been set by
        // then, so cancelling after this message does not undo them.
        if (debugOn_->isChecked() && logFile_->text().isEmpty()) {
            setup_message(this,
                          "You've enabled debug logging but not specified a destination file name for the log file.",
                          kInvalidSettings);
            return;
        }
        accept();
    }

    // Not owned; it must outlive the dialog.
    SetupRecord *record_;
    QCheckBox *trim_, *preserve_, *atNow_, *inChars_, *capOn_, *longVarchar_, *debugOn_;
    QLineEdit *cache_, *cap_, *logFile_;
    QRadioButton *truncate_, *append_;
    QPushButton *browse_, *ok_;
};

// The main dialog. On construction load fills the record from the stored profile and the controls
// from the record; OK runs takeSettings, which checks the input, writes it to the record and
// saves. The settings without a control here are loaded too, so they are saved with the rest even
// if the advanced dialog is never opened.
class SetupDialog : public QDialog {
public:
    SetupDialog(SetupRecord *record, QWidget *parent) : QDialog(parent), record_(record)
    {
        setWindowTitle(QStringLiteral("Brenvik ODBC Driver Setup"));
        setObjectName(QStringLiteral("dlg1001"));
        auto *outer = new QVBoxLayout(this);

        auto *names = new QGridLayout;
        name_ = control(new QLineEdit, 1101);
        description_ = control(new QLineEdit, 404);
        names->addWidget(label(1100, "Data Source Name", Qt::AlignRight | Qt::AlignVCenter), 0, 0);
        names->addWidget(name_, 0, 1);
        names->addWidget(label(1102, "Description", Qt::AlignRight | Qt::AlignVCenter), 1, 0);
        names->addWidget(description_, 1, 1);
        outer->addLayout(names);

        auto *connection = new QHBoxLayout;
        auto *left = new QVBoxLayout;
        QLabel *help = label(1108,
                             "Server addresses, separated by commas. An address may optionally be followed by a colon "
                             "(:) and a port number. If no port number is given, the default 6550 is used.");
        // Without wrapping, the long text would stretch the dialog to the width of one line.
        help->setWordWrap(true);
        addresses_ = control(new QPlainTextEdit, 1109);
        // Tab would otherwise be typed into the address list instead of moving on to the next
        // control.
        addresses_->setTabChangesFocus(true);
        left->addWidget(help);
        left->addWidget(addresses_);
        auto *right = new QVBoxLayout;
        // These two form an exclusive pair through their common parent, the connection frame,
        // although they sit in a nested layout.
        firstAddress_ = control(new QRadioButton(QStringLiteral("Try the first address first")), 1105);
        randomAddress_ = control(new QRadioButton(QStringLiteral("Try a randomly-selected address first")), 1106);
        noRedirect_ = checkBox(1107, "Don't let server redirect connection");
        timeout_ = control(new QLineEdit, 1111);
        timeout_->setMaximumWidth(60);
        right->addWidget(firstAddress_);
        right->addWidget(randomAddress_);
        right->addWidget(noRedirect_);
        auto *timeoutRow = new QHBoxLayout;
        timeoutRow->addWidget(label(1110, "Connection timeout (seconds)"));
        timeoutRow->addWidget(timeout_);
        right->addLayout(timeoutRow);
        right->addStretch();
        connection->addLayout(left, 1);
        connection->addLayout(right);
        addFramedGroup(outer, 1104, "Connection settings", 1142, connection);

        auto *security = new QVBoxLayout;
        ssl_ = checkBox(1113, "Use SSL encryption");
        fallback_ = checkBox(1114, "Allow unencrypted session if server can't do SSL");
        useKey_ = checkBox(1137, "Use SSH public/private key authentication");
        keyFile_ = control(new QLineEdit, 1116);
        browse_ = control(new QPushButton(QStringLiteral("Browse...")), 1139);
        auto *sslRow = new QHBoxLayout;
        sslRow->addWidget(ssl_);
        sslRow->addWidget(fallback_);
        sslRow->addStretch();
        security->addLayout(sslRow);
        security->addWidget(useKey_);
        auto *keyRow = new QHBoxLayout;
        keyRow->addSpacing(16);
        keyRow->addWidget(label(1115, "Private key filename"));
        keyRow->addWidget(keyFile_, 1);
        keyRow->addWidget(browse_);
        security->addLayout(keyRow);
        addFramedGroup(outer, 1112, "Authentication and security", 1141, security);

        auto *buttons = new QHBoxLayout;
        QPushButton *advanced = control(new QPushButton(QStringLiteral("Advanced...")), 1138);
        buttons->addWidget(advanced);
        buttonRow(buttons, this, &ok_);
        outer->addLayout(buttons);

        load();
        // Connected after load, so filling in the name does not trigger it. takeSettings tests for
        // a blank name on its own.
        connect(name_, &QLineEdit::textChanged, this, [this](const QString &text) { ok_->setEnabled(!text.isEmpty()); });
        connect(useKey_, &QCheckBox::toggled, this, [this] { updateEnabled(); });
        connect(advanced, &QPushButton::clicked, this, [this] {
            // Built anew for each click, so it shows what an earlier visit left in the record. The
            // result of exec is not needed, because the dialog writes to the shared record itself.
            // Its slots are not among those takeSettings writes below, so neither dialog
            // overwrites the other's values.
            AdvancedDialog dialog(record_, this);
            placeNear(&dialog, this);
            dialog.exec();
        });
        connect(browse_, &QPushButton::clicked, this, [this] { chooseKeyFile(); });
        connect(ok_, &QPushButton::clicked, this, [this] { takeSettings(); });
    }

private:
    std::string &slot(int s) { return record_->values[s].text; }

    void load()
    {
        // A reference into the record, valid throughout because load does not assign to this slot.
        const std::string &name = slot(SLOT_DSN);
        // A data source without a name yet is looked up under "!nodsn!", so the same calls serve
        // both cases. Whether it is new is asked with the real name.
        const std::string section = name.empty() ? "!nodsn!" : name;
        const bool isNew = !setup_data_source_exists(name);
        name_->setText(fromRecord(name));
        // A description that came with the record wins over the stored one; the slots in the table
        // below are overwritten whatever they held.
        if (!record_->values[SLOT_DESCRIPTION].given)
            slot(SLOT_DESCRIPTION) = setup_profile_value(section, "Description", "");
        description_->setText(fromRecord(slot(SLOT_DESCRIPTION)));
        // The address list goes straight to the control as text. It is split into the record's
        // servers only on OK.
        addresses_->setPlainText(fromRecord(setup_profile_address_text(section)));

        struct Default {
            int slot;
            const char *value;
        };
        // A new data source does not fall back to a session in clear.
        const Default defaults[] = {
            {SLOT_TIMEOUT, "3"},
            {SLOT_FORCE_CONNECT, "N"},
            {SLOT_RANDOM_ADDRESS, "N"},
            {SLOT_PRIVATE_KEY, ""},
            {SLOT_SSL, "Y"},
            {SLOT_SSL_FALLBACK, isNew ? "N" : "Y"},
            {SLOT_TRIM, "Y"},
            {SLOT_PRESERVE_CURSORS, "N"},
            {SLOT_CURSOR_CACHE, ""},
            {SLOT_AT_NOW, "Y"},
            {SLOT_BYTES_IN_CHARS, "N"},
            {SLOT_COLUMN_NAME_CAP, ""},
            {SLOT_DEBUG, "N"},
            {SLOT_DEBUG_APPEND, "N"},
            {SLOT_LONG_VARCHAR, "Y"},
            {SLOT_DEBUG_FILE, ""},
        };
        // The empty defaults for the cursor cache and the column name cap appear in the advanced
        // dialog as 100000000 and an unticked 32.
        for (const Default &d : defaults)
            slot(d.slot) = setup_profile_value(section, setup_slot_key(d.slot), d.value);

        timeout_->setText(fromRecord(slot(SLOT_TIMEOUT)));
        noRedirect_->setChecked(setup_flag(slot(SLOT_FORCE_CONNECT)));
        (setup_flag(slot(SLOT_RANDOM_ADDRESS)) ? randomAddress_ : firstAddress_)->setChecked(true);
        keyFile_->setText(fromRecord(slot(SLOT_PRIVATE_KEY)));
        // Key authentication has no slot of its own: a non-empty file name means that it is on.
        // takeSettings therefore clears the name when the box is off.
        useKey_->setChecked(!slot(SLOT_PRIVATE_KEY).empty());
        ssl_->setChecked(setup_flag(slot(SLOT_SSL)));
        fallback_->setChecked(setup_flag(slot(SLOT_SSL_FALLBACK)));

        // The default data source keeps its name and description fixed, and takeSettings does not
        // write its name back.
        if (record_->isDefault) {
            name_->setEnabled(false);
            description_->setEnabled(false);
        } else {
            // Set after the text, so a longer name that is already there is cut to the limit as
            // well.
            name_->setMaxLength(SETUP_NAME_MAX);
        }
        description_->setMaxLength(SETUP_VALUE_MAX);
        updateEnabled();
    }

    void updateEnabled()
    {
        keyFile_->setEnabled(useKey_->isChecked());
        browse_->setEnabled(useKey_->isChecked());
    }

    void chooseKeyFile()
    {
        QFileDialog chooser(this, QStringLiteral("Private key file"), keyFile_->text());
        // The key must exist already, unlike the log file of the advanced dialog. The path can
        // also be typed by hand, so takeSettings tests it again.
        chooser.setFileMode(QFileDialog::ExistingFile);
        chooser.setNameFilter(QStringLiteral("All Files (*)"));
        if (!keyFile_->text().isEmpty())
            chooser.selectFile(keyFile_->text());
        if (chooser.exec() == QDialog::Accepted && !chooser.selectedFiles().isEmpty())
            keyFile_->setText(chooser.selectedFiles().first());
    }

    void takeSettings()
    {
        // Works from top to bottom and returns at the first value it refuses, with the dialog
        // still open. What was stored before that point stays in the record, and nothing is saved
        // until the whole input has passed.
        if (!record_->isDefault) {
            if (name_->text().isEmpty()) {
                setup_message(this, "The data source name may not be blank.", "No data source name");
                return;
            }
            slot(SLOT_DSN) = toRecord(name_->text());
        }
        slot(SLOT_DESCRIPTION) = toRecord(description_->text());
        if (useKey_->isChecked()) {
            const QString key = keyFile_->text();
            if (key.isEmpty()) {
                setup_message(this,
                              "If you have key authentication enabled, you must specify the name of your private "
                              "key file.",
                              "No private key given");
                return;
            }
            QFileInfo info(key);
            // A directory or a missing path fails isFile; a file that the current user may not
            // open fails isReadable. Both give the same message, whose wording covers the two
            // cases.
            if (!info.isFile() || !info.isReadable()) {
                setup_message(this,
                              "The private key file could not be found. Check that the file name is correct and "
                              "that you have permission to read it.",
                              "Private key file not found");
                return;
            }
            slot(SLOT_PRIVATE_KEY) = toRecord(key);
        } else {
            slot(SLOT_PRIVATE_KEY).clear();
        }
        long timeout = 0;
        // Zero is allowed here, unlike in the advanced dialog: "0" passes, while an empty text and
        // "-1" do not.
        if (!validNumber(timeout_->text(), true, &timeout)) {
            setup_message(this, "Timeout value must be a non-negative integer.", kInvalidSettings);
            return;
        }
        slot(SLOT_TIMEOUT) = std::to_string(timeout);
        slot(SLOT_RANDOM_ADDRESS) = yesNo(randomAddress_->isChecked());
        slot(SLOT_FORCE_CONNECT) = yesNo(noRedirect_->isChecked());
        slot(SLOT_SSL) = yesNo(ssl_->isChecked());
        slot(SLOT_SSL_FALLBACK) = yesNo(fallback_->isChecked());
        // Fills the record's server list, which setup_save needs, so it has to come before the
        // save.
        if (!setup_split_addresses(addresses_->toPlainText().toUtf8().toStdString(), &record_->servers)) {
            setup_message(this,
                          "The address list is invalid. It must be a non-empty list of IP addresses, each optionally "
                          "followed by a colon and a port number, separated by commas.\n\ne.g. 192.168.10.1, "
                          "192.168.10.2:6550, 192.168.10.3",
                          "Invalid address list");
            return;
        }
        // A name the installer refuses has shown its message; the dialog
        // stays open so that it can be corrected.
        if (!setup_save(record_, false))
            return;
        accept();
    }

    // Belongs to the caller of setup_run_dialog and is shared with the advanced dialog.
    SetupRecord *record_;
    QLineEdit *name_, *description_, *timeout_, *keyFile_;
    QPlainTextEdit *addresses_;
    QRadioButton *firstAddress_, *randomAddress_;
    QCheckBox *noRedirect_, *ssl_, *fallback_, *useKey_;
    QPushButton *browse_, *ok_;
};

} // namespace

bool setup_have_gui()
{
    // Widgets need a QApplication. With no application object, or with a plain QCoreApplication as
    // in a console program, the cast gives null and the answer is false.
    return qobject_cast<QApplication *>(QCoreApplication::instance()) != nullptr;
}

bool setup_run_dialog(SetupRecord *record)
{
    bool accepted = false;
    // The dialog is built, run and destroyed inside the call, because widgets must live on the GUI
    // thread. The lambda captures local variables by reference and accepted is read right after
    // it, so the call has to return only once the lambda has finished. If it never runs, the
    // result is false, the same as for a cancelled dialog.
    setup_on_gui_thread([&] {
        SetupDialog dialog(record, record->parent);
        placeNear(&dialog, record->parent);
        accepted = dialog.exec() == QDialog::Accepted;
    });
    return accepted;
}
