#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>

#include "qtapps/qvconsole/support/modal_answerer.h"
#include "qtapps/qvconsole/support/qt_print.h"

namespace {

// Once a file dialog is active its name field has the focus, and a bare
// selectFile() then leaves the field empty: accept() opened the folder and
// the dialog stayed, which hung the tests whose answer came late.
TEST(ModalAnswerer, ChoosesAFileWhetherOrNotTheNameFieldHasTheFocus)
{
    QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkpath("sub"));
    const QString chosen = folder.filePath("sub/x.imp");
    for (const bool focused : {false, true}) {
        for (const QFileDialog::AcceptMode mode : {QFileDialog::AcceptSave, QFileDialog::AcceptOpen}) {
            SCOPED_TRACE(testing::Message() << "focused " << focused << ", mode " << mode);
            QFileDialog dialog(nullptr, "Choose", folder.path());
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            dialog.setAcceptMode(mode);
            dialog.setFileMode(QFileDialog::AnyFile);
            qvctest::ModalAnswerer answerer;
            answerer.fileName(chosen);
            if (focused) {
                // Runs before the answerer's first look at the window.
                QTimer::singleShot(0, &dialog, [&] {
                    dialog.activateWindow();
                    dialog.findChild<QLineEdit *>("fileNameEdit")->setFocus();
                });
            }
            // A dialog the answer cannot close fails the test instead of
            // hanging it.
            QTimer::singleShot(30000, &dialog, [&] { dialog.reject(); });
            EXPECT_EQ(dialog.exec(), QDialog::Accepted);
            EXPECT_EQ(dialog.selectedFiles(), QStringList{chosen});
            EXPECT_EQ(answerer.pending(), 0);
        }
    }
}

} // namespace
