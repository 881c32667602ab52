/*
 * Follows the passwords from the secret store through the dialog to the main window's state. The
 * store keeps only what differs from the defaults, so a missing entry means the default, or no
 * password at all in the station's case. Loading copes with a null store, while storing reports
 * failure for a null or a refusing one. The fixture at the end runs the whole path: a scripted
 * dialog types the values, and the form's click handler applies and stores them.
 */
#include "passwords.h"

#include "apptestsupport.h"
#include "mainwindow.h"
#include "passworddlg.h"
#include "scriptedprompter.h"
#include "uploaderoutput.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kf;

TEST(Passwords, DefaultsWhenNothingIsStoredOrThereIsNoStore)
{
    test::MemorySecretStore empty;
    // The casts give both elements one type, without which the braced list could not be deduced.
    for (SecretStore* store : {static_cast<SecretStore*>(nullptr), static_cast<SecretStore*>(&empty)}) {
        const TPasswords p = LoadPasswords(store);
        EXPECT_EQ(p.AccessPoint, "PelicanBox");
        EXPECT_EQ(p.Upload, "KW5ZRN4072");
    }
}

TEST(Passwords, OnlyChangedValuesAreKeptInTheStore)
{
    test::MemorySecretStore store;
    store.values.insert("UploadPassword", "old");
    // The second value equals its default, so its old entry is removed instead of being
    // overwritten; the load below then gets it from the default.
    ASSERT_TRUE(StorePasswords(&store, {"new-ap", "KW5ZRN4072"}));
    EXPECT_EQ(store.values.value("AccessPointPassword"), "new-ap");
    EXPECT_FALSE(store.values.contains("UploadPassword"));  // back at its default
    const TPasswords p = LoadPasswords(&store);
    EXPECT_EQ(p.AccessPoint, "new-ap");
    EXPECT_EQ(p.Upload, "KW5ZRN4072");
}

TEST(Passwords, RefusedOrMissingStoreReportsFailure)
{
    test::MemorySecretStore store;
    // A store that refuses and a store that is missing look the same to the caller: false.
    store.refuse = true;
    EXPECT_FALSE(StorePasswords(&store, {"a", "b"}));
    EXPECT_FALSE(StorePasswords(nullptr, {"a", "b"}));
}

// The station's password has no default: none until one is chosen, kept
// beside the others, never touched by their defaults.
TEST(Passwords, StationPasswordIsNoneUntilChosen)
{
    test::MemorySecretStore store;
    EXPECT_EQ(LoadStationPassword(&store), QString());
    EXPECT_EQ(LoadStationPassword(nullptr), QString());
    ASSERT_TRUE(StoreStationPassword(&store, "line-lead"));
    // Storing two defaults clears their entries, but must leave the station's entry alone.
    ASSERT_TRUE(StorePasswords(&store, {"PelicanBox", "KW5ZRN4072"}));
    EXPECT_EQ(LoadStationPassword(&store), "line-lead");
    // An empty password removes the entry. As the defaults left none either, the store is now
    // completely empty.
    ASSERT_TRUE(StoreStationPassword(&store, {}));
    EXPECT_TRUE(store.values.isEmpty());
    EXPECT_FALSE(StoreStationPassword(nullptr, "x"));
}

TEST(PasswordDialog, EmptyPasswordCannotBeConfirmed)
{
    TPasswordDlg dlg({"ap", "up"});
    EXPECT_TRUE(dlg.OKBtn->isEnabled());
    EXPECT_EQ(dlg.EFApPassword->echoMode(), QLineEdit::Password);
    // One empty field is enough to block OK, though the other is still filled.
    dlg.EFUploadPassword->clear();
    EXPECT_FALSE(dlg.OKBtn->isEnabled());
}

// The password a refusal names is the one the window names, by the same words.
TEST(PasswordDialog, NamesTheUploadPasswordAsTheRefusalDoes)
{
    TPasswordDlg dlg({"ap", "up"});
    auto* form = dlg.findChild<QFormLayout*>();
    ASSERT_NE(form, nullptr);
    auto* label = qobject_cast<QLabel*>(form->labelForField(dlg.EFUploadPassword));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "アップロード用パスワード");
    // Compares with the label's own text, so a rewording on one side only fails here.
    EXPECT_TRUE(failureCauseLine(UploadFailure::PasswordRefused, {}).contains(label->text()));
    auto* apLabel = qobject_cast<QLabel*>(form->labelForField(dlg.EFApPassword));
    ASSERT_NE(apLabel, nullptr);
    EXPECT_EQ(apLabel->text(), "アクセスポイントのパスワード");
}

namespace {
// The form is created in SetUp from an empty store, so every test starts with the default
// passwords. Setting secrets.refuse afterwards affects the storing only.
class PasswordSettings : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        form = std::make_unique<TQS7DLKProgAppForm>(dir.filePath("KestrelFlashV103"), &secrets);
    }
    // The user types the two passwords and ends the window with result.
    void edit(const QString& ap, const QString& upload, int result)
    {
        // Queued before the click, since the click opens the dialog that takes it. The cast to a
        // reference throws if another kind of dialog appears. The texts are typed whatever the
        // result, so a rejected run shows that typed values are dropped.
        prompts.dialogs.push_back([=](QDialog& d) {
            auto& dlg = dynamic_cast<TPasswordDlg&>(d);
            dlg.EFApPassword->setText(ap);
            dlg.EFUploadPassword->setText(upload);
            return result;
        });
        form->PasswordSettingsClick();
    }

    QTemporaryDir dir;
    test::ScriptedPrompter prompts;
    PrompterOverride po{prompts};
    test::MemorySecretStore secrets;
    std::unique_ptr<TQS7DLKProgAppForm> form;
};
}  // namespace

TEST_F(PasswordSettings, ConfirmedValuesAreUsedAndStored)
{
    edit("ap-2", "up-2", QDialog::Accepted);
    EXPECT_EQ(form->State.FOtaAp.Password, "ap-2");
    EXPECT_EQ(form->State.FOtaPassword, "up-2");
    EXPECT_EQ(secrets.values.value("AccessPointPassword"), "ap-2");
    EXPECT_EQ(secrets.values.value("UploadPassword"), "up-2");
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(PasswordSettings, CancelChangesNothing)
{
    edit("ap-2", "up-2", QDialog::Rejected);
    EXPECT_EQ(form->State.FOtaAp.Password, "PelicanBox");
    EXPECT_TRUE(secrets.values.isEmpty());
}

TEST_F(PasswordSettings, WithoutASecretServiceTheValuesHoldForThisRunOnly)
{
    // The form goes on with the new password although it could not be stored; the user gets one
    // warning, which must not show the password itself.
    secrets.refuse = true;
    edit("ap-2", "up-2", QDialog::Accepted);
    EXPECT_EQ(form->State.FOtaAp.Password, "ap-2");
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages.front().icon, MsgIcon::Warning);
    EXPECT_FALSE(prompts.messages.front().text.contains("ap-2"));
}
