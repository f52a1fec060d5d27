/*
 * Tests SignInOperator on its own against a runner, with no window. SetUp stores two operators:
 * KOPER with an encoded password and AOPER with a plain one. The same typed texts are then judged
 * under the "KST" and "ARV" edition strings, so one operator can be accepted under one edition and
 * refused under the other. shown collects the messages the runner displays: it stays empty for a
 * plain refusal and gets one entry when the database fails. A result without a Password field
 * throws instead of giving a verdict.
 */
#include "Database.h"
#include "Failure.h"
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
        return SignInOperator(runner, edition, userId, password);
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
    // Under "KST" the stored value must decode to the typed password, and case differences in both
    // ID and password are ignored. Under "ARV" the plain stored text is compared without its case,
    // but a trailing space is not trimmed.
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
    // A failed lookup gives Refused and shows exactly one message.
    EXPECT_EQ(verdict("KST", "KOPER", "Kpass1"), SignInVerdict::Refused);
    EXPECT_EQ(shown.size(), 1u);
}

TEST_F(SignInRule, resultWithoutPasswordColumnThrows)
{
    TestDb::Exec("drop table sysopr");
    TestDb::Exec("create table sysopr (userid varchar(40), pwd varchar(40))");
    TestDb::Exec("insert into sysopr values ('KOPER', 'x')");
    connection.close(); // a fresh connection reads the new layout
    // A row without a Password field throws a Failure rather than returning a Refused verdict.
    EXPECT_THROW(verdict("ARV", "KOPER", "x"), Failure);
}

} // namespace
