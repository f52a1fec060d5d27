/*
 * Checks ListedHostCount, which counts the hosts a connection would try, given a server string and
 * a pqopt option string. Empty entries are not counted ("a,, b ," gives 2), yet an empty server
 * still counts as one host. A host= or hostaddr= list in pqopt replaces the server list, while
 * "ghost=", an empty "host=" or a bare "host" leave the server count in place.
 */
#include "DataSourceHosts.h"

#include "StoreSupport.h"

#include <gtest/gtest.h>

namespace {

struct HostsCase
{
    const char *server;
    const char *pqopt;
    int hosts;
};

// Gives failure messages the server and pqopt in place of the struct's raw bytes.
void PrintTo(const HostsCase &c, std::ostream *out)
{
    *out << c.server << " / " << c.pqopt;
}

class ListedHosts : public ::testing::TestWithParam<HostsCase>
{
};

TEST_P(ListedHosts, areCountedAsTheDriverTriesThem)
{
    EXPECT_EQ(ListedHostCount(GetParam().server, GetParam().pqopt), GetParam().hosts);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListedHosts,
    ::testing::Values(HostsCase{"", "", 1}, HostsCase{"db.example.com", "", 1}, HostsCase{"db1,db2", "", 2},
                      // MariaDB's host:port pairs; one pair alone ends with a comma.
                      HostsCase{"127.0.0.1:3306,127.0.0.1:3307", "", 2}, HostsCase{"127.0.0.1:3307,", "", 1},
                      HostsCase{"a,, b ,", "", 2}, HostsCase{"a,b", "target_session_attrs=read-write", 2},
                      HostsCase{"a,b", "port=5432,5433 target_session_attrs=read-write", 2},
                      // A host list in pqopt replaces Servername=, as libpq takes the last one.
                      HostsCase{"a", "host=x,y,z port=1,2,3", 3}, HostsCase{"a,b,c", "host=x", 1},
                      HostsCase{"a", "host='x,y' port=1,2", 2},
                      HostsCase{"a", "hostaddr=10.0.0.1,10.0.0.2", 2}, HostsCase{"a", "ghost=x,y", 1},
                      HostsCase{"a", "sslmode=require host=", 1}, HostsCase{"a", "host", 1}),
    [](const ::testing::TestParamInfo<HostsCase> &info) {
        // Server and pqopt together tell the cases apart in the test names.
        return TestCaseName(info.index, std::string(info.param.server) + info.param.pqopt);
    });

} // namespace
