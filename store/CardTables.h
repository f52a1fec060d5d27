#pragma once

#include "Statement.h"

// The card tables this program creates itself; both texts are fixed, with no value from outside.
// Created when a statement names it and finds it missing.
extern const Statement CreateCardsExt;
// Created on demand by the second-card switch.
extern const Statement CreateCardExt;
