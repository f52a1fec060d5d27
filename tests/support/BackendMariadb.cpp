/*
 * Makes CurrentBackend report MariaDB for the tests built with this file.
 */
#include "TestSupport.h"

Backend CurrentBackend()
{
    return Backend::Mariadb;
}
