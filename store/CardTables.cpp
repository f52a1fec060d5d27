/*
 * Defines the two card tables' create statements, each a fixed text with an empty value list.
 */
#include "CardTables.h"

// Fifteen user-field columns after Staff_Number: UF1 to UF12 of 40 characters, UF13 to UF15 of 80.
const Statement CreateCardsExt{
    "Create Table CardsExt (Staff_Number Char(12), "
    "UF1 Char(40), UF2 Char(40), UF3 Char(40), UF4 Char(40), UF5 Char(40), UF6 Char(40), "
    "UF7 Char(40), UF8 Char(40), UF9 Char(40), UF10 Char(40), UF11 Char(40), UF12 Char(40), "
    "UF13 Char(80), UF14 Char(80), UF15 Char(80))",
    {}};

// Five Card/Date/Rem column sets and six spares, Spare1 to Spare3 of 20 characters, the rest of
// 40.
const Statement CreateCardExt{
    "Create Table CardExt (Staff_Number Char(12), Cp_card Char(6), CP_Access Char(12), "
    "CP_StartDate Char(8), CP_ExpiryDate Char(8), "
    "Card1 Char(6), Card2 Char(6), Card3 Char(6), Card4 Char(6), Card5 Char(6), "
    "Date1 Char(8), Date2 Char(8), Date3 Char(8), Date4 Char(8), Date5 Char(8), "
    "Rem1 Char(30), Rem2 Char(30), Rem3 Char(30), Rem4 Char(30), Rem5 Char(30), "
    "Spare1 Char(20), Spare2 Char(20), Spare3 Char(20), "
    "Spare4 Char(40), Spare5 Char(40), Spare6 Char(40))",
    {}};
