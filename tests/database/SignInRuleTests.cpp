#include "Database.h"
#include "OperatorPassword.h"
#include "RunnerFixture.h"
#include "SignIn.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// The sign-in rule on its own, without a window: the verdict for typed texts.
class SignInRule : public RunnerTest
{
protected:
    void SetUp() override
    {
        RunnerTest::SetUp();
        TestDb::AddOperator("KOPER", EncodeID("Kpass1"));
        TestDb::AddOperator("AOPER", "Apass1");
    }

    SignInVerdict verdict(const char *edition, const std::string &userId, const std::string &password)
    {
        return collect(SignInOperator(runner, edition, userId, password)).verdict;
    }
};

TEST_F(SignInRule, givesAVerdictPerEdition)
{
    struct Case
    {
        const char *edition;
        const char *userId;
        const char *password;
        SignInVerdict expected;
    };
    const Case cases[] = {
        {"KST", "KOPER", "Kpass1", SignInVerdict::SignedIn},
        {"KST", "koper", "KPASS1", SignInVerdict::SignedIn},
        {"KST", "KOPER", "Kpass", SignInVerdict::Refused},
        {"KST", "AOPER", "Apass1", SignInVerdict::Refused}, // a plain password is not the stored form
        {"ARV", "AOPER", "apass1", SignInVerdict::SignedIn},
        {"ARV", "AOPER", "Apass1 ", SignInVerdict::Refused},
        {"ARV", "KOPER", "Kpass1", SignInVerdict::Refused},
        {"ARV", "NOBODY", "", SignInVerdict::Refused},
    };
    for (const Case &c : cases)
        EXPECT_EQ(verdict(c.edition, c.userId, c.password), c.expected) << c.edition << " " << c.userId;
    EXPECT_TRUE(shown.empty());
}

TEST_F(SignInRule, databaseFailureIsShownAndRefuses)
{
    TestDb::Exec("drop table sysopr");
    EXPECT_EQ(verdict("KST", "KOPER", "Kpass1"), SignInVerdict::Refused);
    EXPECT_EQ(shown.size(), 1u);
}

// Stored passwords that no typed text may match: one that cannot be read as text (on SQLite the
// one byte 0x80, as another program may write it) and one holding a character the code page
// cannot (read as "?"). Read as the empty text, or as "?", either would let in whoever types that.
TEST_F(SignInRule, storedPasswordThatCannotBeReadOrConvertedMatchesNothing)
{
    std::vector<std::string> operators{"NOTCP"};
    const char *const beyondCodePage[] = {"char(322)", "chr(322)", "char(322 using ucs2)"};
    TestDb::Exec(std::string("insert into sysopr (userid, Password) values ('NOTCP', ") +
                 beyondCodePage[int(CurrentBackend())] + ")");
    if (CurrentBackend() == Backend::Sqlite) {
        TestDb::Exec("insert into sysopr (userid, Password) values ('NOTUTF8', cast(x'80' as text))");
        operators.push_back("NOTUTF8");
    }
    for (const std::string &userId : operators) {
        for (const char *edition : {"ARV", "KST"}) {
            for (const char *typed : {"", "?"}) {
                shown.clear();
                EXPECT_EQ(verdict(edition, userId, typed), SignInVerdict::Refused)
                    << userId << " " << edition << " '" << typed << "'";
                // A value the driver hands out but that is no text is shown as a failure.
                EXPECT_EQ(shown.size(), userId == "NOTUTF8" ? 1u : 0u) << userId;
            }
        }
    }
    EXPECT_EQ(verdict("ARV", "AOPER", "Apass1"), SignInVerdict::SignedIn);
}

TEST_F(SignInRule, resultWithoutPasswordColumnIsUnjudged)
{
    TestDb::Exec("drop table sysopr");
    TestDb::Exec("create table sysopr (userid varchar(40), pwd varchar(40))");
    TestDb::Exec("insert into sysopr values ('KOPER', 'x')");
    connection.close(); // a fresh connection reads the new layout
    for (const char *edition : {"ARV", "KST"}) {
        shown.clear();
        EXPECT_EQ(verdict(edition, "KOPER", "x"), SignInVerdict::Unjudged) << edition;
        EXPECT_EQ(shown, std::vector<std::string>{"Field 'Password' not found"}) << edition;
    }
}

} // namespace
