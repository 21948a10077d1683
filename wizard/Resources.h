#pragma once
// Resource numbers shared by Setup.rc and the code that loads them.

#define IDI_PRODUCT 1
