// The login dialog the driver shows for a prompting SQLDriverConnect.

#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstring>

#include "libs/nrvodbc/login.h"
#include "libs/nrvodbcsetup/exports.h"
#include "libs/nrvodbcsetup/setup.h"

namespace {

// The limit counts characters of the edit field, not bytes of the block. A longer text can
// therefore be typed than the block can take, and copyToBlock does the final cut.
enum { kFieldLimit = 128 };

// The block holds 32 bytes of text; a character that would not fit whole
// is left out rather than cut in two.
void copyToBlock(char *field, size_t size, const QString &text)
{
    // One byte is held back for the NUL, which the memcpy below copies along with the text: a
    // field of 32 bytes takes at most 31 bytes of text.
    std::string bytes = setup_cut(text.toLocal8Bit().toStdString(), size - 1);
    memcpy(field, bytes.c_str(), bytes.size() + 1);
}

// The form is filled from the block when built and written back by readBack. The edits belong to
// the dialog through its layouts, so their pointers hold until the dialog is destroyed, also after
// exec has returned.
class LoginDialog : public QDialog {
public:
    LoginDialog(LoginDialogBlock *block, QWidget *parent) : QDialog(parent)
    {
        setWindowTitle(QStringLiteral("ODBC Login"));
        setObjectName(QStringLiteral("dlgLogin"));
        auto *outer = new QHBoxLayout(this);
        auto *fields = new QVBoxLayout;
        // Each row carries the address of a member pointer, so the loop below both creates the
        // edit and stores it in server_, user_ or password_. The members are unset until the loop
        // has run, which is why the echo mode is set after it.
        struct Field {
            int id;
            const char *label;
            const char *text;
            QLineEdit **edit;
        } items[] = {{103, "Server:", block->server, &server_},
                     {101, "User Name:", block->user, &user_},
                     {102, "Password:", block->password, &password_}};
        for (Field &f : items) {
            auto *label = new QLabel(QString::fromUtf8(f.label));
            *f.edit = new QLineEdit(QString::fromLocal8Bit(f.text));
            (*f.edit)->setObjectName(QStringLiteral("ctl%1").arg(f.id));
            (*f.edit)->setMaxLength(kFieldLimit);
            label->setBuddy(*f.edit);
            fields->addWidget(label);
            fields->addWidget(*f.edit);
        }
        password_->setEchoMode(QLineEdit::Password);
        auto *buttons = new QVBoxLayout;
        auto *ok = new QPushButton(QStringLiteral("OK"));
        ok->setObjectName(QStringLiteral("ctl1"));
        ok->setDefault(true);
        auto *cancel = new QPushButton(QStringLiteral("Cancel"));
        cancel->setObjectName(QStringLiteral("ctl2"));
        buttons->addWidget(ok);
        buttons->addWidget(cancel);
        buttons->addStretch();
        // The stretch factor of 1 gives extra width to the fields; the button column keeps its
        // own.
        outer->addLayout(fields, 1);
        outer->addLayout(buttons);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    }

    // OK and Cancel both give the texts back.
    void readBack(LoginDialogBlock *block) const
    {
        copyToBlock(block->server, sizeof block->server, server_->text());
        copyToBlock(block->user, sizeof block->user, user_->text());
        copyToBlock(block->password, sizeof block->password, password_->text());
    }

private:
    QLineEdit *server_, *user_, *password_;
};

} // namespace

extern "C" int QV7ShowLoginDialog(void *parent, LoginDialogBlock *block)
{
    // Here the block stays untouched, so a 0 from this exit differs from a Cancel, after which the
    // texts have been copied back.
    if (!block || !setup_have_gui())
        return 0;
    int result = 0;
    // Capturing by reference works because setup_on_gui_thread returns only after the lambda has
    // run, so result and block outlive it.
    setup_on_gui_thread([&] {
        LoginDialog dialog(block, static_cast<QWidget *>(parent));
        result = dialog.exec() == QDialog::Accepted ? 1 : 0;
        dialog.readBack(block);
    });
    return result;
}
