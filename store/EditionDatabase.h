#pragma once

#include <string>

class Connection;

// The database of an edition: "KST" (Kestrin) reaches the data source "Kestrin" with the login of
// the credential file "Kestrin.tab" in the program folder; any other edition (Arvola) reaches
// "Arvola", whose data source carries its own login. The window opens its connection so, and so
// may anyone who needs what the window reaches.

// Sets the connection's alias and login parameters for the edition, without opening it. The
// credential file gives "User Name=" and "Password=" parameters unless it cannot be read or names
// the user "NULL"; a password "NULL" is the empty one.
void SetUpEditionConnection(Connection &connection, const std::string &edition);

// SetUpEditionConnection, the data source check, then the opening. Throws the check's Failure or
// the opening's DbFailure, with the engine's text and never the password.
void OpenEditionDatabase(Connection &connection, const std::string &edition);
