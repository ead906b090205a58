#pragma once
// The feed test bed's certificate authority among the current user's trusted
// roots, for a run: added from its PEM file, and taken out again by name
// (with any left by earlier runs that ended before taking theirs out).

#include <string>

namespace nexil {
namespace test {

// Adds the authority in the PEM file at `path`; stale ones go first. False
// (with a reason) when the file cannot be read or the store refuses it.
bool AddTestAuthority(const std::string& path, int* staleRemoved, std::string* reason);

// Removes every test authority from the user's roots: their number, or -1
// when the store cannot be opened.
int RemoveTestAuthorities();

} // namespace test
} // namespace nexil
