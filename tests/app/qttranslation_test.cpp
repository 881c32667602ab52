/*
 * Checks that Qt's own dialogs show Japanese texts once installQtJapanese has run on the
 * application, and English ones without it. The fixture installs the translation before a test and
 * removes it afterwards, so the plain test at the end does not depend on the order of the tests.
 */
#include "qttranslation.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <gtest/gtest.h>

namespace kf {
namespace {

// Qt's Japanese texts for the length of one test.
class QtJapanese : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(installQtJapanese(*QCoreApplication::instance())); }
    void TearDown() override
    {
        // The translators are found as children of the application. findChildren returns a list of
        // its own, so deleting them inside the loop does not disturb it.
        for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
    }
};

TEST_F(QtJapanese, MessageBoxButtonsAreJapanese)
{
    QMessageBox box(QMessageBox::Question, "c", "t", QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    const struct {
        QMessageBox::StandardButton button;
        QString text;
    } cases[] = {{QMessageBox::Yes, "はい(&Y)"}, {QMessageBox::No, "いいえ(&N)"}, {QMessageBox::Cancel, "キャンセル"}};
    for (const auto& c : cases)
        EXPECT_EQ(box.button(c.button)->text(), c.text);
}

TEST_F(QtJapanese, FileChooserIsJapanese)
{
    QFileDialog chooser;
    // A native dialog would have no Qt button box or labels to look into.
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    const auto* buttons = chooser.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), "キャンセル");
    QStringList labels;
    for (const QLabel* l : chooser.findChildren<QLabel*>())
        labels << l->text();
    EXPECT_TRUE(labels.contains("ファイル名(&N):")) << labels.join('|').toStdString();
}

TEST(QtTexts, EnglishWithoutTheTranslation)
{
    // The texts above come from the carried translation, not from the system.
    QMessageBox box(QMessageBox::Question, "c", "t", QMessageBox::Yes);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), "&Yes");
}

}  // namespace
}  // namespace kf
