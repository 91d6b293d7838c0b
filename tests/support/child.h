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

// What a forked child is given before its body runs.
struct ChildOptions {
  bool as_nobody = false;          // drops to NobodyId when the tests run as root
  int out_descriptor = -1;         // standard output on this descriptor
  int descriptors_left = -1;       // at most this many more descriptors can be opened
  long long file_size_limit = -1;  // both limits of the file size, in bytes
};

// Runs body in a forked child and returns its exit code (body's value,
// 0-255), or -1 when the child did not end by itself. The child first
// drops to nobody (groups, group, then user) and exits 125 if it cannot,
// then lowers its limits and exits 124 if it cannot. body's failed
// expectations are lost with the child: it tells the parent through its
// value.
int InChild(const std::function<int()>& body, const ChildOptions& options = {});

// Drops this process to NobodyId (groups, group, then user) when it runs
// as root; false when that fails.
bool DropToNobody();
