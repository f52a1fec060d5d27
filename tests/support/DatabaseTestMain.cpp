// The database tests of the store: no window, no application object.

#include "TestSupport.h"

int main(int argc, char **argv)
{
    return RunDatabaseTests(argc, argv);
}
