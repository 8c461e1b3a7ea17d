// The style field and its "Set Style" dialog.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <string>

#include "qtapps/qvconsole/settings/qvc_colorbutton.h"
#include "qtapps/qvconsole/support/modal_answerer.h"

using qvctest::ModalAnswerer;

namespace {

// The first combo box under the dialog is taken to be the colour list, so a second one placed
// before it would mislead the tests here.
QComboBox *colorList(QWidget *dialog)
{
    return dialog->findChild<QComboBox *>();
}

// The first line edit under the dialog is taken to be the preview; its palette and font carry the
// style being edited.
QLineEdit *preview(QWidget *dialog)
{
    return dialog->findChild<QLineEdit *>();
}

// The text has to match exactly. The result is null when no box reads so, and callers use it
// unchecked.
QCheckBox *box(QWidget *dialog, const char *text)
{
    for (QCheckBox *each : dialog->findChildren<QCheckBox *>()) {
        if (each->text() == text)
            return each;
    }
    return nullptr;
}

// The list keeps the colour itself as the entry's decoration, so it can be compared without
// looking at pixels.
QColor swatch(QComboBox *list, int index)
{
    return list->itemData(index, Qt::DecorationRole).value<QColor>();
}

// The colour group is named explicitly so that the answer does not depend on whether the window is
// active during the test.
QColor textColor(QWidget *widget)
{
    return widget->palette().color(QPalette::Active, QPalette::Text);
}

TEST(ColorButtonDialog, OffersEveryNamedColourButTransparentThenCustom)
{
    ColorButtonDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "Set Style");
    QComboBox *list = colorList(&dialog);
    ASSERT_TRUE(list);
    QStringList names = QColor::colorNames();
    names.removeAll("transparent");
    // The extra entry is "- custom -", which stands last, after the names.
    ASSERT_EQ(list->count(), names.size() + 1);
    for (int i = 0; i < names.size(); ++i) {
        EXPECT_EQ(list->itemText(i), names.at(i));
        EXPECT_EQ(swatch(list, i), QColor::fromString(names.at(i))) << names.at(i).toStdString();
    }
    EXPECT_EQ(list->itemText(list->count() - 1), "- custom -");
    EXPECT_EQ(swatch(list, list->count() - 1), QColor(Qt::black));
    EXPECT_EQ(preview(&dialog)->text(), "   Click to Change   ");
    EXPECT_EQ(dialog.resultCode(), 0);
}

// Several names can share one colour, and the entry that comes first in the list wins: aqua and
// cyan are both #00ffff, and aqua is listed earlier. A colour without a name selects the custom
// entry and is still returned unchanged by color().
TEST(ColorButtonDialog, AColourSelectsTheFirstNameItHasOrTheCustomEntry)
{
    const struct {
        QColor color;
        const char *current;
    } cases[] = {
        {QColor(Qt::black), "black"},
        {QColor::fromString("aliceblue"), "aliceblue"}, // current from the start
        {QColor::fromString("cyan"), "aqua"},           // aqua and cyan are one colour
        {QColor::fromString("grey"), "gray"},
        {QColor(Qt::darkBlue), "navy"},
        {QColor::fromString("#123456"), "- custom -"},
        {QColor(1, 2, 3), "- custom -"},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.color.name().toStdString());
        // A fresh dialog per case keeps the starting entry the same, which the aliceblue case
        // needs: there the index does not change, yet colour and preview must be set.
        ColorButtonDialog dialog;
        dialog.setColor(each.color);
        EXPECT_EQ(colorList(&dialog)->currentText(), each.current);
        EXPECT_EQ(dialog.color(), each.color);
        EXPECT_EQ(textColor(preview(&dialog)), each.color);
    }
}

TEST(ColorButtonDialog, TheCustomEntryKeepsTheLastCustomColour)
{
    ColorButtonDialog dialog;
    QComboBox *list = colorList(&dialog);
    list->setCurrentIndex(list->count() - 1);
    EXPECT_EQ(textColor(preview(&dialog)), QColor(Qt::black));
    dialog.setColor(QColor::fromString("#123456"));
    // The custom entry is already current after the first call, so no index change happens here.
    // The preview has to follow the colour without one.
    dialog.setColor(QColor::fromString("#654321"));
    EXPECT_EQ(textColor(preview(&dialog)), QColor::fromString("#654321")) << "shown while custom stays current";
    // Going to a named colour and back shows that the custom entry still holds #654321 and has not
    // returned to its initial black.
    list->setCurrentText("red");
    list->setCurrentIndex(list->count() - 1);
    EXPECT_EQ(dialog.color(), QColor::fromString("#654321"));
    EXPECT_EQ(textColor(preview(&dialog)), QColor::fromString("#654321"));
}

TEST(ColorButtonDialog, BoldAndItalicShowInThePreview)
{
    ColorButtonDialog dialog;
    dialog.setBold(true);
    EXPECT_TRUE(preview(&dialog)->font().bold());
    EXPECT_FALSE(preview(&dialog)->font().italic());
    dialog.setItalic(true);
    EXPECT_TRUE(dialog.isItalic());
    EXPECT_TRUE(preview(&dialog)->font().italic());
    box(&dialog, "Bold")->click();
    EXPECT_FALSE(dialog.isBold());
    EXPECT_FALSE(preview(&dialog)->font().bold());
}

// The field sits in a real dialog so that Escape and the modal style dialog behave as they do in
// use. Every test starts from #123456, not bold, italic. The holder is the field's parent, so
// deleting the holder deletes the field too.
class StyleField : public ::testing::Test
{
protected:
    void SetUp() override
    {
        holder = new QDialog;
        button = new ColorButton(holder);
        auto *layout = new QVBoxLayout(holder);
        layout->addWidget(button);
        button->setColor(QColor::fromString("#123456"));
        button->setBold(false);
        button->setItalic(true);
        holder->show();
    }
    void TearDown() override { delete holder; }

    // Puts the three parts of the style into one text, such as "#123456 italic", so that one
    // comparison shows which part differs.
    QString style() const
    {
        return button->color().name() + (button->bold() ? " bold" : "") + (button->italic() ? " italic" : "");
    }

    // Opens the style dialog as a user does; answerer answers it.
    void doubleClick() { QTest::mouseDClick(button, Qt::LeftButton); }

    QDialog *holder = nullptr;
    ColorButton *button = nullptr;
};

TEST_F(StyleField, ShowsItsStyleOnWhite)
{
    EXPECT_EQ(button->text(), " Click to Change ");
    EXPECT_TRUE(button->isReadOnly());
    // 100 pixels, wider where the desktop font needs it for the whole text.
    QFont widest = button->font();
    // Bold text is usually wider than regular, so the width is measured against the bold font even
    // though the field is not bold now.
    widest.setBold(true);
    EXPECT_GE(button->width(), 100);
    EXPECT_GT(button->width(), QFontMetrics(widest).horizontalAdvance(button->text()));
    // Equal minimum and maximum mean a fixed width that a layout cannot stretch.
    EXPECT_EQ(button->minimumWidth(), button->maximumWidth());
    EXPECT_EQ(button->palette().color(QPalette::Active, button->backgroundRole()), QColor(Qt::white));
    EXPECT_EQ(textColor(button), QColor::fromString("#123456"));
    EXPECT_FALSE(button->font().bold());
    EXPECT_TRUE(button->font().italic());
}

TEST_F(StyleField, OkAppliesColourBoldAndItalicTogether)
{
    ModalAnswerer answerer;
    QString currentWhenOpened;
    bool boldWhenOpened = true;
    // The answer must be registered before the double click, because the click does not return
    // until the style dialog has been left. What the answer sees is copied into locals, which
    // outlive the dialog.
    answerer.act([&](QWidget *dialog) {
        currentWhenOpened = colorList(dialog)->currentText();
        boldWhenOpened = box(dialog, "Bold")->isChecked();
        EXPECT_EQ(textColor(preview(dialog)), QColor::fromString("#123456"));
        EXPECT_TRUE(preview(dialog)->font().italic());
        box(dialog, "Bold")->click();
        box(dialog, "Italic")->click();
        for (QPushButton *ok : dialog->findChildren<QPushButton *>()) {
            if (ok->text() == "Ok")
                ok->click();
        }
    });
    doubleClick();
    ASSERT_EQ(answerer.seen().size(), 1);
    EXPECT_EQ(answerer.seen().first().title, "Set Style");
    EXPECT_EQ(answerer.seen().first().className, "ColorButtonDialog");
    EXPECT_EQ(currentWhenOpened, "- custom -");
    EXPECT_FALSE(boldWhenOpened);
    // The field began as italic and not bold. Both boxes were clicked once, so both flags are
    // reversed while the colour stays.
    EXPECT_EQ(style(), "#123456 bold");
    EXPECT_TRUE(button->font().bold());
    EXPECT_FALSE(button->font().italic());
}

TEST_F(StyleField, EnterMeansOk)
{
    ModalAnswerer answerer;
    QString defaultButton;
    answerer.act([&](QWidget *dialog) {
        colorList(dialog)->setCurrentText("red");
        for (QPushButton *each : dialog->findChildren<QPushButton *>()) {
            if (each->isDefault())
                defaultButton = each->text();
        }
        // Return is pressed only if "Ok" is the default button. Otherwise the dialog is rejected,
        // so that a wrong default fails the checks below and does not leave the modal dialog open.
        if (defaultButton == "Ok")
            QTest::keyClick(dialog, Qt::Key_Return);
        else
            static_cast<QDialog *>(dialog)->reject();
    });
    doubleClick();
    EXPECT_EQ(defaultButton, "Ok");
    EXPECT_EQ(style(), "#ff0000 italic");
}

// Colour, bold and italic are all changed before the dialog is left, so a single value leaking
// through would alter the style text.
TEST_F(StyleField, LeavingWithoutOkChangesNothing)
{
    const char *const ways[] = {"Cancel", "Escape", "close button"};
    for (const char *way : ways) {
        SCOPED_TRACE(way);
        ModalAnswerer answerer;
        answerer.act([way](QWidget *dialog) {
            colorList(dialog)->setCurrentText("red");
            box(dialog, "Bold")->click();
            box(dialog, "Italic")->click();
            const QString how = way;
            if (how == "Cancel") {
                for (QPushButton *cancel : dialog->findChildren<QPushButton *>()) {
                    if (cancel->text() == "Cancel")
                        cancel->click();
                }
            } else if (how == "Escape") {
                QTest::keyClick(dialog, Qt::Key_Escape);
            } else {
                dialog->close();
            }
        });
        doubleClick();
        EXPECT_EQ(answerer.seen().size(), 1);
        EXPECT_EQ(style(), "#123456 italic");
    }
}

// Three dialogs are answered in turn: the style dialog, the colour picker opened from it, and the
// style dialog again. An accepted picker moves the list to "- custom -"; a cancelled one leaves
// "lime", which is #00ff00.
TEST_F(StyleField, ThePickerChoosesACustomColourAndItsCancelKeepsTheChoice)
{
    const struct {
        const char *name;
        bool accept;
        const char *after;
    } cases[] = {{"accepted", true, "#abcdef italic"}, {"cancelled", false, "#00ff00 italic"}};
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        ModalAnswerer answerer;
        QString listAfterPicker;
        answerer
            .act([](QWidget *dialog) {
                colorList(dialog)->setCurrentText("lime");
                // Opened from the answerer's own timer the picker would
                // never be answered, so it opens once this answer is done.
                for (QPushButton *dots : dialog->findChildren<QPushButton *>()) {
                    if (dots->text() == "...")
                        QTimer::singleShot(0, dots, &QPushButton::click);
                }
            })
            .act([&each](QWidget *picker) {
                auto *colors = qobject_cast<QColorDialog *>(picker);
                // A failed assertion here leaves only this answer, not the test; the checks after
                // the double click still run.
                ASSERT_TRUE(colors);
                EXPECT_EQ(colors->currentColor(), QColor::fromString("lime")) << "starts at the current colour";
                colors->setCurrentColor(QColor::fromString("#abcdef"));
                if (each.accept)
                    colors->accept();
                else
                    colors->reject();
            })
            .act([&](QWidget *dialog) {
                listAfterPicker = colorList(dialog)->currentText();
                for (QPushButton *ok : dialog->findChildren<QPushButton *>()) {
                    if (ok->text() == "Ok")
                        ok->click();
                }
            });
        doubleClick();
        ASSERT_EQ(answerer.seen().size(), 3);
        EXPECT_EQ(listAfterPicker, each.accept ? "- custom -" : "lime");
        EXPECT_EQ(style(), each.after);
        // The next case needs the starting colour again, as the field lives on through the loop.
        button->setColor(QColor::fromString("#123456"));
    }
}

TEST_F(StyleField, KeysAndDragsDoNotTouchTheText)
{
    button->setFocus();
    QTest::keyClicks(button, "abc");
    QTest::keyClick(button, Qt::Key_Backspace);
    QTest::keyClick(button, Qt::Key_Home);
    // Shift+End would select the text from the cursor to the end in an ordinary line edit.
    QTest::keyClick(button, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(button->text(), " Click to Change ");
    EXPECT_FALSE(button->hasSelectedText());

    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    // The move event is built by hand so that the left button counts as held down, which makes it
    // a drag from x 5 to x 90 and would select text in an ordinary line edit.
    QMouseEvent move(QEvent::MouseMove, QPointF(90, 5), button->mapToGlobal(QPointF(90, 5)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(button, &move);
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(90, 5));
    EXPECT_FALSE(button->hasSelectedText());

    // Escape still reaches the dialog that holds the field.
    QTest::keyClick(button, Qt::Key_Escape);
    EXPECT_TRUE(holder->isHidden());
}

} // namespace
