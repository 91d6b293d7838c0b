// The layers of src/ stay layered: run/ on top, brand/ over report/, both
// over state/ and platform/, state/ over platform/'s types, platform/ over
// nothing of ours; no include reaches up, and host headers appear in
// platform/ alone, so that a second host is new platform files.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The folders each layer may include from, itself among them.
const std::map<std::string, std::set<std::string>> AllowedLayers = {
    {"run", {"run", "brand", "report", "state", "platform"}},
    {"brand", {"brand", "report", "state", "platform"}},
    {"report", {"report", "state", "platform"}},
    {"state", {"state", "platform"}},
    {"platform", {"platform"}},
};

// The C library headers of the C++ standard; every other "<name.h>" (and
// anything under sys/) belongs to a host.
const std::set<std::string> StandardCHeaders = {
    "assert.h", "ctype.h",  "errno.h",  "fenv.h",   "float.h",  "inttypes.h", "limits.h",
    "locale.h", "math.h",   "setjmp.h", "stdarg.h", "stddef.h", "stdint.h",   "stdio.h",
    "stdlib.h", "string.h", "time.h",   "uchar.h",  "wchar.h",  "wctype.h",
};

// Headers of the libraries the program builds with, on every host.
const std::set<std::string> LibraryHeaders = {"nlohmann/json.hpp"};

bool IsHostHeader(const std::string& name) {
  if (LibraryHeaders.count(name) != 0) return false;
  if (name.find('/') != std::string::npos) return true;  // sys/stat.h, linux/fs.h
  bool c_style = name.size() > 2 && name.compare(name.size() - 2, 2, ".h") == 0;
  return c_style && StandardCHeaders.count(name) == 0;
}

// Every include of the tree under source_root that breaks the layering,
// as "file: include".
std::vector<std::string> LayerViolations(const fs::path& source_root) {
  std::vector<std::string> violations;
  for (const auto& entry : fs::recursive_directory_iterator(source_root)) {
    if (!entry.is_regular_file()) continue;
    std::string extension = entry.path().extension().string();
    if (extension != ".h" && extension != ".cc") continue;
    fs::path relative = fs::relative(entry.path(), source_root);
    std::string layer = relative.begin()->string();
    auto allowed = AllowedLayers.find(layer);
    std::string file = relative.generic_string();
    if (allowed == AllowedLayers.end()) {
      violations.push_back(file + ": outside every layer");
      continue;
    }
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      size_t at = line.find_first_not_of(" \t");
      if (at == std::string::npos || line.compare(at, 1, "#") != 0) continue;
      at = line.find_first_not_of(" \t", at + 1);
      if (at == std::string::npos || line.compare(at, 7, "include") != 0) continue;
      size_t open = line.find_first_of("\"<", at + 7);
      if (open == std::string::npos) continue;
      size_t close = line.find(line[open] == '"' ? '"' : '>', open + 1);
      if (close == std::string::npos) continue;
      std::string name = line.substr(open + 1, close - open - 1);
      if (line[open] == '<') {
        if (layer != "platform" && IsHostHeader(name))
          violations.push_back(file + ": <" + name + ">");
        continue;
      }
      std::string target = name.substr(0, name.find('/'));
      if (name.find('/') == std::string::npos || allowed->second.count(target) == 0) {
        violations.push_back(file + ": \"" + name + "\"");
      }
    }
  }
  return violations;
}

TEST(Layers, NoIncludeRunsUpwardsAndHostHeadersStayInPlatform) {
  std::vector<std::string> violations = LayerViolations(fs::path(KESTOVAN_SOURCE_DIR) / "src");
  std::string listed;
  for (const std::string& v : violations) listed += v + "\n";
  EXPECT_TRUE(violations.empty()) << listed;
}

// The check itself finds each kind of break in a small tree.
TEST(Layers, CheckFindsEveryKindOfBreak) {
  struct Case {
    const char* what;
    const char* file;
    const char* text;
    bool broken;
  };
  const Case cases[] = {
      {"brand uses report", "brand/a.cc", "#include \"report/console.h\"\n", false},
      {"run uses brand", "run/a.cc", "#include \"brand/walk.h\"\n", false},
      {"report reaches brand", "report/a.cc", "#include \"brand/walk.h\"\n", true},
      {"report reaches run", "report/a.h", "#  include \"run/driver.h\"\n", true},
      {"brand reaches run", "brand/a.cc", "#include \"run/options.h\"\n", true},
      {"state reaches report", "state/a.h", "#include \"report/log.h\"\n", true},
      {"platform reaches state", "platform/a.cc", "#include \"state/settings.h\"\n", true},
      {"a host header above platform", "report/a.cc", "#include <unistd.h>\n", true},
      {"a sys header above platform", "brand/a.cc", "#include <sys/stat.h>\n", true},
      {"a Win32 header above platform", "run/a.cc", "#include <windows.h>\n", true},
      {"a host header in platform", "platform/a_posix.cc", "#include <unistd.h>\n", false},
      {"standard headers anywhere", "state/a.h", "#include <stdint.h>\n#include <string>\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tree;
    fs::path file = fs::path(tree.path()) / c.file;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << c.text;
    EXPECT_EQ(c.broken, !LayerViolations(tree.path()).empty());
  }
}

}  // namespace
