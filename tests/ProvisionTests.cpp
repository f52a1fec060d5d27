#include "Failure.h"
#include "Provision.h"
#include "Records.h"
#include "WindowFixture.h"

namespace {

class ProvisionTest : public WindowTest
{
protected:
    void SetUp() override
    {
        TestDb::Reset();
        // A server database needs its tables dropped; SQLite starts from no file at all.
        TestDb::Close();
    }

    ProvisionRequest request(const std::string &dsn = "Kestrin")
    {
        ProvisionRequest r;
        r.programDir = folder.dir();
        r.dsn = dsn;
        r.operatorId = "SETUP";
        r.operatorPassword = "Op3rator'pw";
        if (ServerBackend()) {
            r.databaseUser = TestDb::UserName();
            r.databasePassword = TestDb::Password();
        } else {
            r.databaseUser = "kestrin_app";
            r.databasePassword = "dbpass";
        }
        return r;
    }
};

TEST_F(ProvisionTest, provisionedOperatorSignsInToTheWindow)
{
    const auto done = Provision(request());
    EXPECT_EQ(done.front(), "Created table av_ini.");
    EXPECT_TRUE(TestDb::TableExists("av_ini"));
    EXPECT_TRUE(TestDb::TableExists("sysopr"));
    const auto stored = TestDb::Query("select Password from sysopr where userid = 'SETUP'");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0][0].find("Op3rator"), std::string::npos) << "the password is stored encoded";
    start();
    signIn("setup", "op3RATOR'PW");
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(ReallyVisible(window->Kestrin_Group));
}

TEST_F(ProvisionTest, credentialFileIsReadBackByTheProgram)
{
    const ProvisionRequest r = request();
    Provision(r);
    std::string user, password;
    ASSERT_TRUE(ReadCredentialFile(user, password, folder.path("Kestrin.tab")));
    EXPECT_EQ(user, r.databaseUser);
    EXPECT_EQ(password, r.databasePassword);
    start();
    EXPECT_EQ(window->AV_DB().params(),
              (std::vector<std::string>{"User Name=" + r.databaseUser, "Password=" + r.databasePassword}));
    EXPECT_TRUE(window->AV_DB().isOpen());
}

TEST_F(ProvisionTest, runningTwiceReplacesTheOperatorAndKeepsTheTables)
{
    Provision(request());
    TestDb::Exec("insert into av_ini values ('-', 'Email', 'URL1', 'kept')");
    ProvisionRequest again = request();
    again.operatorPassword = "second";
    const auto done = Provision(again);
    EXPECT_EQ(done.front(), "Tables av_ini and sysopr are present.");
    EXPECT_EQ(TestDb::Query("select count(*) from sysopr where userid = 'SETUP'")[0][0], "1");
    EXPECT_EQ(TestDb::OptionRows(), (std::vector<std::string>{"-/Email/URL1=kept"}));
    start();
    signIn("SETUP", "second");
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST_F(ProvisionTest, refusedDataSourceLeavesNothingBehind)
{
    try {
        Provision(request("NoSuchSource"));
        FAIL() << "a missing data source was accepted";
    } catch (const Failure &failure) {
        EXPECT_EQ(std::string(failure.what()).rfind("Cannot open data source 'NoSuchSource': ", 0), 0u)
            << failure.what();
    }
    EXPECT_FALSE(folder.exists("Kestrin.tab"));
    EXPECT_FALSE(TestDb::TableExists("sysopr"));
}

TEST_F(ProvisionTest, tableWithOtherColumnsIsRefusedAndNothingChanges)
{
    TestDb::Exec("create table sysopr (userid varchar(40), secret varchar(40))");
    try {
        Provision(request());
        FAIL() << "a foreign sysopr table was accepted";
    } catch (const Failure &failure) {
        EXPECT_NE(std::string(failure.what()).find("Table sysopr exists with other columns"),
                  std::string::npos)
            << failure.what();
    }
    EXPECT_FALSE(TestDb::TableExists("av_ini"));
    EXPECT_FALSE(folder.exists("Kestrin.tab"));
    EXPECT_TRUE(TestDb::Query("select * from sysopr").empty());
}

TEST_F(ProvisionTest, overlongCredentialsAreRefusedBeforeAnyChange)
{
    ProvisionRequest r = request();
    r.databasePassword = std::string(33, 'p');
    EXPECT_THROW(Provision(r), Failure);
    EXPECT_FALSE(TestDb::TableExists("sysopr"));
    EXPECT_FALSE(folder.exists("Kestrin.tab"));
}

} // namespace
