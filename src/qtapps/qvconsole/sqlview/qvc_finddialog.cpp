/*
 * Lays out the dialog's widgets and turns button clicks into the signals that ask its owner to
 * search or replace. The widgets are the only state: each getter reads its widget when called, so
 * an answer is always what the dialog shows at that moment. Results come back through the two
 * count methods, which share one status label. The order in which the constructor makes its
 * connections decides when that label is emptied.
 */
#include "qtapps/qvconsole/sqlview/qvc_finddialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <iterator>

namespace {

// The box comes back without a parent, and installing the layout makes the members its children.
// That also sets the bounds of exclusive choice: radio buttons exclude only siblings under the
// same parent, so Direction and Scope need a box each to keep their choices apart.
QGroupBox *group(const QString &title, std::initializer_list<QWidget *> members)
{
    auto *box = new QGroupBox(title);
    auto *layout = new QVBoxLayout;
    layout->setSpacing(3);
    for (QWidget *member : members)
        layout->addWidget(member);
    box->setLayout(layout);
    return box;
}

} // namespace

// The widgets are created without a parent. The layouts hand them to the group boxes and the
// dialog, which then delete them, so no destructor is needed.
FindDialog::FindDialog(QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), findEdit(new QLineEdit), replaceEdit(new QLineEdit),
      findNextButton(new QPushButton(QStringLiteral("Find Next"))),
      findAllButton(new QPushButton(QStringLiteral("Find All"))),
      replaceButton(new QPushButton(QStringLiteral("Replace"))),
      replaceAllButton(new QPushButton(QStringLiteral("Replace All"))),
      closeButton(new QPushButton(QStringLiteral("Close"))), matchCaseBox(new QCheckBox(QStringLiteral("Match case"))),
      regExpBox(new QCheckBox(QStringLiteral("Regular expression"))), upButton(new QRadioButton(QStringLiteral("Up"))),
      downButton(new QRadioButton(QStringLiteral("Down"))),
      currentScopeButton(new QRadioButton(QStringLiteral("Current query or script"))),
      selectionScopeButton(new QRadioButton(QStringLiteral("Selected text"))),
      allScopeButton(new QRadioButton(QStringLiteral("All queries and scripts"))), statusLine(new QLabel)
{
    setWindowTitle(QStringLiteral("Find / Replace"));
    setModal(false);
    // Neither radio button has a parent yet, so checking the second does not clear the first. Once
    // they are in their boxes, each is the checked one of its group.
    downButton->setChecked(true);
    currentScopeButton->setChecked(true);
    allScopeButton->setEnabled(false);
    statusLine->setStyleSheet(QStringLiteral("font-weight:bold"));

    auto *buttons = new QVBoxLayout;
    for (QPushButton *button : {findNextButton, findAllButton, replaceButton, replaceAllButton}) {
        // Return in "Find what:" finds the next match.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    // No other button is an auto-default one, so none takes this role over when it gets the focus.
    findNextButton->setDefault(true);
    closeButton->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(closeButton);

    auto *left = new QVBoxLayout;
    left->addWidget(group(QStringLiteral("Conditions"), {matchCaseBox, regExpBox}));
    left->addWidget(group(QStringLiteral("Direction"), {upButton, downButton}));
    left->addStretch(1);
    auto *right = new QVBoxLayout;
    right->addWidget(group(QStringLiteral("Scope"), {currentScopeButton, selectionScopeButton, allScopeButton}));
    right->addStretch(1);
    right->addWidget(statusLine);
    auto *options = new QHBoxLayout;
    options->addLayout(left);
    options->addLayout(right);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(3);
    grid->setVerticalSpacing(3);
    grid->addWidget(new QLabel(QStringLiteral("Find what:")), 0, 0, Qt::AlignRight);
    grid->addWidget(findEdit, 0, 1);
    // The button column spans the three rows, while the options below span the two columns of
    // labels and texts.
    grid->addLayout(buttons, 0, 2, 3, 1, Qt::AlignLeft);
    grid->addWidget(new QLabel(QStringLiteral("Replace with:")), 1, 0, Qt::AlignRight);
    grid->addWidget(replaceEdit, 1, 1);
    grid->addLayout(options, 2, 0, 1, 2, Qt::AlignLeft);
    setLayout(grid);
    // The layout gave the focus chain the order of its cells, which put the
    // button column between the two texts: Tab from "Find what:" must reach
    // "Replace with:", then the options, then the buttons.
    QWidget *chain[] = {findEdit, replaceEdit, matchCaseBox, regExpBox, upButton, downButton,
                        currentScopeButton, selectionScopeButton, allScopeButton, findNextButton,
                        findAllButton, replaceButton, replaceAllButton, closeButton};
    // This has to follow setLayout, because setTabOrder needs both widgets in the same window.
    // Starting at 1 links each widget to the one before it: 14 entries give 13 links.
    for (size_t i = 1; i < std::size(chain); ++i)
        setTabOrder(chain[i - 1], chain[i]);

    // In this order: the window searches first, then the status empties.
    connect(closeButton, &QPushButton::clicked, this, &FindDialog::closeClicked);
    connect(findNextButton, &QPushButton::clicked, this, &FindDialog::findNext);
    connect(findAllButton, &QPushButton::clicked, this, &FindDialog::findAll);
    connect(replaceButton, &QPushButton::clicked, this, &FindDialog::replace);
    connect(replaceAllButton, &QPushButton::clicked, this, &FindDialog::replaceAll);
    // Directly connected slots run in the order of connection, so a count shown while findNext is
    // handled would be wiped here. Find All and Replace All have no such connection, which lets
    // their counts stay.
    connect(findNextButton, &QPushButton::clicked, this, &FindDialog::hideStatus);
    connect(replaceButton, &QPushButton::clicked, this, &FindDialog::hideStatus);
    findEdit->setFocus();
}

// Hiding keeps the texts and options for the next time the dialog is shown. The signal goes out
// last, so its receivers find the dialog already hidden.
void FindDialog::closeClicked()
{
    hide();
    emit findDialogClosed();
}

void FindDialog::hideStatus()
{
    statusLine->clear();
}

bool FindDialog::matchCase() const
{
    return matchCaseBox->isChecked();
}

bool FindDialog::regularExpression() const
{
    return regExpBox->isChecked();
}

// Up and Down exclude each other and Down starts checked, so false means Up.
bool FindDialog::searchDown() const
{
    return downButton->isChecked();
}

bool FindDialog::selectedTextOnly() const
{
    return selectionScopeButton->isChecked();
}

// The text is returned exactly as typed, with blanks at either end kept, and is empty when nothing
// was entered.
QString FindDialog::findText() const
{
    return findEdit->text();
}

QString FindDialog::replaceText() const
{
    return replaceEdit->text();
}

void FindDialog::setFindText(const QString &text)
{
    findEdit->setText(text);
}

void FindDialog::setReplaceText(const QString &text)
{
    replaceEdit->setText(text);
}

// An exclusive radio button cannot be unchecked by itself, so false is expressed by checking the
// current scope, which clears the selection scope.
void FindDialog::setSelectedTextOnly(bool selected)
{
    (selected ? selectionScopeButton : currentScopeButton)->setChecked(true);
}

// With the old text selected, the next key typed replaces it.
void FindDialog::focusFindText()
{
    findEdit->setFocus();
    findEdit->selectAll();
}

// A count of 3 reads "    3 found", and 0 is shown like any other number.
void FindDialog::showFoundCount(int count)
{
    statusLine->setText(QStringLiteral("    ") + QString::number(count) + QStringLiteral(" found"));
    statusLine->show();
}

// Uses the same label as the found count, so the later of the two messages replaces the earlier.
void FindDialog::showReplacedCount(int count)
{
    statusLine->setText(QStringLiteral("    ") + QString::number(count) + QStringLiteral(" replaced"));
    statusLine->show();
}

// Includes the four leading blanks of a count message, and is empty before the first message and
// after hideStatus.
QString FindDialog::statusText() const
{
    return statusLine->text();
}
