#pragma once

// Loads DLLs from the system folder only, for the rest of the process: a DLL planted beside
// the program (in a downloads folder, on the update's share) or in the current folder must
// never be loaded into a program that runs elevated. Called first thing in the entry point.
void RestrictDllSearchToSystem32();
