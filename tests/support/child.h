#pragma once

#include <functional>
#include <string>

// The unprivileged account a permission test runs as when the tests run
// as root, who would read every directory whatever its mode.
constexpr unsigned NobodyId = 65534;

// Hands tree and everything in it to NobodyId when the tests run as root
// (links themselves, never what they point to); nothing otherwise. False
// when that fails.
bool GiveTreeToNobody(const std::string& tree);

// Runs body in a forked child and returns its exit code (body's value,
// 0-255), or -1 when the child did not end by itself. With as_nobody, the
// child first drops to NobodyId (groups, group, then user) when it runs as
// root, and exits 125 if it cannot. body's failed expectations are lost
// with the child: it tells the parent through its value.
int InChild(const std::function<int()>& body, bool as_nobody);

// Lowers both limits of open descriptors so that at most more descriptors
// can still be opened (exactly more when no number above the lowest free
// one is taken). For a child: the hard limit never comes back.
bool LimitDescriptors(int more);
