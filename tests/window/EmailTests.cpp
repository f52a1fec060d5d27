/*
 * Drives the e-mail page of the settings window. The tests fill SMTP_Edit, EmailUserName_Edit,
 * Email_Edit and the password field Edit5, then save with Button3. The ARV edition, after sign-in,
 * writes an [Email] section into its Arvola ini file and the mail password into _IMail.$$$. The
 * KST edition saves to Kestrin.Ini but loads from the Arvola file. The tests check key order, byte
 * preservation, code page refusal, the order of writes on failure, case spellings of the file name
 * and the password file's mode.
 */
#include "ProgramDir.h"
#include "Records.h"
#include "WindowFixture.h"

#include <sys/stat.h>

namespace {

class EmailAccount : public WindowTest
{
protected:
    // Each password passes through secret(), so TearDown fails the test if it shows up in the log
    // or a message box.
    void fill(const char *host, const char *name, const char *address, const char *password)
    {
        secret(password);
        for (auto [edit, text] : {std::pair{control<QLineEdit>("SMTP_Edit"), host},
                                  std::pair{control<QLineEdit>("EmailUserName_Edit"), name},
                                  std::pair{control<QLineEdit>("Email_Edit"), address},
                                  std::pair{control<QLineEdit>("Edit5"), password}}) {
            // Cleared with select-all and Delete, then typed with keyClicks (ASCII only), so the
            // fields' length limits apply as they do for an operator.
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Delete);
            QTest::keyClicks(edit, QString::fromLatin1(text));
        }
    }
    std::string mailPassword()
    {
        // The program folder is set for the call, so ReadMailPassword reads the test's own folder.
        const ScopedProgramDir programDir(folder.dir());
        // "<unreadable>" keeps a missing or failed read apart from an empty password.
        return ReadMailPassword().value_or("<unreadable>");
    }
};

TEST_F(EmailAccount, arvolaSaveWritesThePasswordAndFourKeysInOrder)
{
    // A section already present stays as it is, with [Email] appended after it.
    folder.write("Arvola.ini", "[Comm Setting]\r\nCommPortList=2134\r\n");
    start("ARV");
    signIn(ArvolaOperator, ArvolaPassword);
    fill("smtp.site", "Site Admin", "admin@site", "mailpw");
    QTest::mouseClick(control<QPushButton>("Button3"), Qt::LeftButton);
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Saved !")});
    // The keys come in a fixed order, FromName, FromAddr, Host, UseIMail, each ending in CRLF.
    EXPECT_EQ(folder.read("Arvola.ini"),
              "[Comm Setting]\r\nCommPortList=2134\r\n[Email]\r\nFromName=Site Admin\r\n"
              "FromAddr=admin@site\r\nHost=smtp.site\r\nUseIMail=1\r\n");
    EXPECT_FALSE(folder.exists("Arvola.Ini")) << "one file whatever the case of its name";
    EXPECT_EQ(mailPassword(), "mailpw");
    // Restarting shows what a fresh window loads from disk, not what the old one still held.
    stop();
    start("ARV");
    EXPECT_EQ(control<QLineEdit>("SMTP_Edit")->text(), QStringLiteral("smtp.site"));
    EXPECT_EQ(control<QLineEdit>("EmailUserName_Edit")->text(), QStringLiteral("Site Admin"));
    EXPECT_EQ(control<QLineEdit>("Email_Edit")->text(), QStringLiteral("admin@site"));
    EXPECT_EQ(control<QLineEdit>("Edit5")->text(), QStringLiteral("mailpw"));
}

TEST_F(EmailAccount, kestrinSaveWritesKestrinIniButTheNextStartReadsArvolaIni)
{
    // The lower-case spelling is written here, yet the load below still finds it.
    folder.write("arvola.ini", "[Email]\r\nHost=from.arvola\r\n");
    start();
    control<QLineEdit>("SMTP_Edit")->setText(QStringLiteral("from.kestrin"));
    control<QPushButton>("Button3")->click();
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Saved !")});
    EXPECT_NE(folder.read("Kestrin.Ini").find("Host=from.kestrin\r\n"), std::string::npos);
    stop();
    start();
    EXPECT_EQ(control<QLineEdit>("SMTP_Edit")->text(), QStringLiteral("from.arvola"));
}

TEST_F(EmailAccount, kestrinSaveWritesTheFourKeysInOrder)
{
    folder.write("Kestrin.Ini", "[Other]\r\nk=v\r\n");
    start();
    control<QLineEdit>("SMTP_Edit")->setText(QStringLiteral("smtp.k"));
    control<QLineEdit>("EmailUserName_Edit")->setText(QStringLiteral("K Admin"));
    control<QLineEdit>("Email_Edit")->setText(QStringLiteral("k@site"));
    control<QPushButton>("Button3")->click();
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Saved !")});
    EXPECT_EQ(folder.read("Kestrin.Ini"),
              "[Other]\r\nk=v\r\n[Email]\r\nFromName=K Admin\r\nFromAddr=k@site\r\n"
              "Host=smtp.k\r\nUseIMail=1\r\n");
    // The Kestrin save creates no Arvola file.
    EXPECT_FALSE(folder.exists("Arvola.ini"));
}

TEST_F(EmailAccount, failedIniSaveAfterThePasswordIsReportedAndThePasswordStaysWritten)
{
    const std::string before = "[Email]\r\nHost=old.host\r\n";
    folder.write("Kestrin.Ini", before);
    start();
    // Registered by hand, since setText below does not go through fill().
    secret("AfterPw9");
    control<QLineEdit>("Edit5")->setText(QStringLiteral("AfterPw9"));
    control<QLineEdit>("SMTP_Edit")->setText(QStringLiteral("new.host"));
    // Made read-only after the window has loaded, so only the save meets it.
    ReadOnlyGuard readOnly(folder.path("Kestrin.Ini"));
    control<QPushButton>("Button3")->click();
    EXPECT_EQ(boxes.texts, QStringList{ToQString("Unable to write to " + folder.path("Kestrin.Ini"))});
    EXPECT_EQ(folder.read("Kestrin.Ini"), before);
    // The password file is written before the ini, so it keeps the new password while the ini
    // keeps its old bytes.
    EXPECT_EQ(mailPassword(), "AfterPw9");
}

TEST_F(EmailAccount, emptyPasswordIsStoredAsEmpty)
{
    start("ARV");
    signIn(ArvolaOperator, ArvolaPassword);
    EXPECT_EQ(control<QLineEdit>("Edit5")->text(), QString())
        << "no mail password file: the field starts empty";
    QTest::mouseClick(control<QPushButton>("Button3"), Qt::LeftButton);
    // Stored as an empty password, not left missing: mailPassword() would return "<unreadable>"
    // then.
    EXPECT_EQ(mailPassword(), "");
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Saved !")});
}

TEST_F(EmailAccount, passwordFieldTakesAtMost32Characters)
{
    start("ARV");
    signIn(ArvolaOperator, ArvolaPassword);
    // 40 characters typed, 32 kept.
    fill("h", "n", "a", "0123456789012345678901234567890123456789");
    QTest::mouseClick(control<QPushButton>("Button3"), Qt::LeftButton);
    EXPECT_EQ(mailPassword(), "01234567890123456789012345678901");
}

TEST_F(EmailAccount, unwritableIniFileIsReportedAndKeptWhole)
{
    const std::string before = "[Email]\r\nHost=old.host\r\nFromName=Old\r\n";
    folder.write("Arvola.Ini", before);
    start("ARV");
    signIn(ArvolaOperator, ArvolaPassword);
    fill("new.host", "New", "new@site", "Mail0pw!");
    ReadOnlyGuard readOnly(folder.path("Arvola.Ini"));
    QTest::mouseClick(control<QPushButton>("Button3"), Qt::LeftButton);
    EXPECT_EQ(boxes.texts, QStringList{ToQString("Unable to write to " + folder.path("Arvola.Ini"))});
    EXPECT_EQ(folder.read("Arvola.Ini"), before);
}

TEST_F(EmailAccount, failedPasswordWriteIsReportedAndNothingMoreIsWritten)
{
    start("ARV");
    signIn(ArvolaOperator, ArvolaPassword);
    fill("new.host", "New", "new@site", "Mail0pw!");
    const ScopedProgramDir programDir(folder.dir());
    // An existing password file, written with the program folder set, for the failed write to
    // leave untouched.
    WriteMailPassword("previous");
    const std::string previous = folder.read("_IMail.$$$");
    ReadOnlyGuard readOnly(folder.path("_IMail.$$$"));
    QTest::mouseClick(control<QPushButton>("Button3"), Qt::LeftButton);
    ASSERT_EQ(boxes.texts.size(), 1);
    // A failed password write carries the "Failed ! " prefix, where a failed ini write does not.
    EXPECT_EQ(boxes.texts[0], ToQString("Failed ! Unable to write to " + folder.path("_IMail.$$$")));
    EXPECT_EQ(folder.read("_IMail.$$$"), previous);
    // Neither spelling of the ini exists afterwards, so the save stopped before the ini.
    EXPECT_FALSE(folder.exists("Arvola.Ini"));
    EXPECT_FALSE(folder.exists("Arvola.ini"));
}

// Bytes 0x80 to 0xFF as a workstation program writes them: every one survives a load and a save
// of the e-mail page that edits nothing.
std::string highBytes(int from, int to)
{
    std::string bytes;
    for (int b = from; b <= to; ++b)
        bytes += char(b);
    return bytes;
}

TEST_F(EmailAccount, storedBytesSurviveALoadAndASave)
{
    // A comment line, another section and every e-mail value hold high bytes. The page edits
    // nothing before it saves.
    const std::string before =
        "; \x80\x81\x8D\x8F\x90\x9D\xA0\xFF\r\n[Other]\r\nKey=" + highBytes(0x80, 0xFF) +
        "\r\n[Email]\r\nHost=" + highBytes(0x80, 0xBF) + "\r\nFromName=" + highBytes(0xC0, 0xFF) +
        "\r\nFromAddr=" + highBytes(0x80, 0xFF) + "\r\n";
    folder.write("Arvola.ini", before);
    start("ARV");
    signIn(ArvolaOperator, ArvolaPassword);
    QTest::mouseClick(control<QPushButton>("Button3"), Qt::LeftButton);
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Saved !")});
    // The save only appends UseIMail=1. Every other byte stays as it was, the comment line
    // included.
    EXPECT_EQ(folder.read("Arvola.ini"), before + "UseIMail=1\r\n");
}

TEST_F(EmailAccount, storedMailPasswordBytesSurviveALoadAndASave)
{
    // Four rounds of 32 bytes each, starting at 0x80, 0xA0, 0xC0 and 0xE0. start() stops the
    // previous window first.
    for (int from = 0x80; from <= 0xFF; from += 32) {
        const std::string password = highBytes(from, from + 31);
        secret(password);
        const ScopedProgramDir programDir(folder.dir());
        WriteMailPassword(password);
        start("ARV");
        signIn(ArvolaOperator, ArvolaPassword);
        QTest::mouseClick(control<QPushButton>("Button3"), Qt::LeftButton);
        EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Saved !")});
        EXPECT_EQ(mailPassword(), password) << "bytes from " << from;
        // Cleared so the next round's check sees its own box alone.
        boxes.clear();
    }
}

TEST_F(EmailAccount, windowsTextShowsItsCharacters)
{
    // The load reads the file's bytes in the Windows code page. The expected texts are shown
    // below.
    folder.write("Arvola.ini", "[Email]\r\nFromName=\x4D\xFC\x6C\x6C\x65\x72\r\nHost=smtp.\x80\r\n");
    start("ARV");
    EXPECT_EQ(control<QLineEdit>("EmailUserName_Edit")->text(), QString::fromUtf8("M\u00fcller"));
    EXPECT_EQ(control<QLineEdit>("SMTP_Edit")->text(), QString::fromUtf8("smtp.\u20ac"));
}

TEST_F(EmailAccount, characterTheCodePageCannotHoldIsRefusedAndNothingIsWritten)
{
    folder.write("Arvola.ini", "[Email]\r\nHost=old\r\n");
    start("ARV");
    signIn(ArvolaOperator, ArvolaPassword);
    control<QLineEdit>("EmailUserName_Edit")->setFocus();
    // Select-all first, so the typed name replaces the loaded one.
    control<QLineEdit>("EmailUserName_Edit")->selectAll();
    // Typed as a keyboard with that letter sends it (keyClicks takes only ASCII).
    for (const QChar c : QString::fromUtf8("\u0141ukasz"))
        QTest::sendKeyEvent(QTest::Click, control<QLineEdit>("EmailUserName_Edit"), Qt::Key_unknown,
                            QString(c), Qt::NoModifier);
    QTest::mouseClick(control<QPushButton>("Button3"), Qt::LeftButton);
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral(
                               "Failed ! A character cannot be stored in code page WINDOWS-1252.")});
    EXPECT_EQ(folder.read("Arvola.ini"), "[Email]\r\nHost=old\r\n");
    // No password file appears: the code page check runs before either file is written.
    EXPECT_FALSE(folder.exists("_IMail.$$$"));
}

// A case-sensitive disk holding both spellings: the start-up load and the e-mail save use one
// of them, and the next start shows what was saved.
TEST_F(EmailAccount, loadAndSaveMeetInOneFileWhenBothSpellingsExist)
{
    folder.write("Arvola.ini", "[Email]\r\nHost=lower.i\r\n");
    folder.write("Arvola.Ini", "[Email]\r\nHost=upper.i\r\n");
    start("ARV");
    // With both files present, the load takes "Arvola.Ini".
    EXPECT_EQ(control<QLineEdit>("SMTP_Edit")->text(), QStringLiteral("upper.i"));
    signIn(ArvolaOperator, ArvolaPassword);
    fill("saved.host", "n", "a@b", "pw");
    QTest::mouseClick(control<QPushButton>("Button3"), Qt::LeftButton);
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("Saved !")});
    stop();
    start("ARV");
    EXPECT_EQ(control<QLineEdit>("SMTP_Edit")->text(), QStringLiteral("saved.host"));
    // The save went to the file the load read, which is why the restart shows "saved.host".
    EXPECT_EQ(folder.read("Arvola.ini"), "[Email]\r\nHost=lower.i\r\n") << "the other spelling is left alone";
}

TEST_F(EmailAccount, mailPasswordFileIsCreatedPrivate)
{
    start("ARV");
    signIn(ArvolaOperator, ArvolaPassword);
    fill("h", "n", "a", "Pw4mail");
    // A zero umask lets the file's mode show only what the program asks for. The old mask comes
    // back right after the save.
    const mode_t umaskBefore = ::umask(0);
    QTest::mouseClick(control<QPushButton>("Button3"), Qt::LeftButton);
    ::umask(umaskBefore);
    struct stat info
    {
    };
    ASSERT_EQ(::stat(folder.path("_IMail.$$$").c_str(), &info), 0);
    // 07777 keeps the permission bits along with setuid, setgid and sticky, so the file must be
    // exactly 0600, owner read and write only.
    EXPECT_EQ(info.st_mode & 07777, mode_t(0600));
}

} // namespace
