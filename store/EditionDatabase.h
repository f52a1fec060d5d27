#pragma once

#include <string>
#include <vector>

class Connection;

// The database of an edition: "KST" (Kestrin) reaches the data source "Kestrin" with the login of
// the credential file "Kestrin.tab" in the program folder; any other edition (Arvola) reaches
// "Arvola", whose data source carries its own login. The window opens its connection so, and so
// may anyone who needs what the window reaches.

// Sets the connection's alias and login parameters for the edition, without opening it. The
// credential file gives "User Name=" and "Password=" parameters unless it cannot be read or names
// the user "NULL"; a password "NULL" is the empty one.
void SetUpEditionConnection(Connection &connection, const std::string &edition);

// The opening of an edition's database, in two halves so that the window builds its controls while
// the connection's call thread waits for the server: the constructor sets the connection up,
// checks its data source and starts the opening; finish() waits for it. Nothing throws: what went
// wrong comes back as the failure to show.
class EditionOpening
{
public:
    EditionOpening(Connection &connection, const std::string &edition);
    // Waits for the opening unless finish() did: a connection is never left with one pending.
    ~EditionOpening();
    EditionOpening(const EditionOpening &) = delete;
    EditionOpening &operator=(const EditionOpening &) = delete;

    // Waits for the opening, at most its bound; what it came to, once: the check's refusal or the
    // opening's failure (the engine's text, never the password), none when the database is open.
    // A second call gives the same.
    const std::vector<std::string> &finish();

    // The check's note when a user's data-source file takes the place of the system's (a start that
    // fails says so), empty otherwise; also when the check refused the data source.
    const std::string &dataSourceNote() const { return m_dataSourceNote; }

private:
    Connection &m_connection;
    bool m_pending = false;
    std::vector<std::string> m_failures;
    std::string m_dataSourceNote;
};

// SetUpEditionConnection, the data source check and the opening, waited for: the failures as
// finish() gives them.
std::vector<std::string> OpenEditionDatabase(Connection &connection, const std::string &edition);
