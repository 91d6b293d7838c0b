// Writes the bash completion of kestovan to standard output: the
// switches, the long options of LongOptionRows with their values, and
// file names for the start directory, the comment file and the options
// that take a FILE. The build installs it where bash-completion loads it.

#include <cstdio>
#include <string>

#include "run/long_option_table.h"

namespace {

// The case arms for the options that take a value: file names, or the
// row's words.
std::string ValueArms() {
  std::string arms;
  for (int i = 0; i < LongOptionRowCount; ++i) {
    const LongOptionRow& row = LongOptionRows[i];
    if (row.Value[0] == '\0') continue;
    arms += "        ";
    arms += row.Name;
    if (row.Words[0] == '\0') {
      arms += ")\n            _kestovan_files\n            return ;;\n";
    } else {
      arms += ")\n            mapfile -t COMPREPLY < <(compgen -W '";
      arms += row.Words;
      arms += "' -- \"$cur\")\n            return ;;\n";
    }
  }
  return arms;
}

std::string LongNames() {
  std::string names;
  for (int i = 0; i < LongOptionRowCount; ++i) {
    if (i > 0) names += ' ';
    names += LongOptionRows[i].Name;
  }
  return names;
}

}  // namespace

int main() {
  std::string script =
      "# bash completion for kestovan                                 -*- shell-script -*-\n"
      "# Made by the build from the program's table of long options.\n"
      "\n"
      "_kestovan_files()\n"
      "{\n"
      "    compopt -o filenames 2>/dev/null\n"
      "    mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
      "}\n"
      "\n"
      "_kestovan()\n"
      "{\n"
      "    local cur=${COMP_WORDS[COMP_CWORD]} prev=\n"
      "    [ \"$COMP_CWORD\" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
      "    # bash splits \"--journal=FILE\" at the \"=\".\n"
      "    if [ \"$cur\" = \"=\" ]; then\n"
      "        cur=\n"
      "    elif [ \"$prev\" = \"=\" ] && [ \"$COMP_CWORD\" -gt 1 ]; then\n"
      "        prev=${COMP_WORDS[COMP_CWORD - 2]}\n"
      "    fi\n"
      "    COMPREPLY=()\n"
      "    case $prev in\n" +
      ValueArms() +
      "    esac\n"
      "    case $cur in\n"
      "        --*)\n"
      "            mapfile -t COMPREPLY < <(compgen -W '" +
      LongNames() +
      "' -- \"$cur\") ;;\n"
      "        -*)\n"
      "            mapfile -t COMPREPLY < <(compgen -W '-V -I -R -O -T -B -h " +
      LongNames() +
      "' -- \"$cur\") ;;\n"
      "        /*)\n"
      "            # A word that begins with / is a switch or an absolute path.\n"
      "            _kestovan_files\n"
      "            local switches\n"
      "            mapfile -t switches < <(compgen -W '/V /I /R /O /T /B /H' -- \"$cur\")\n"
      "            COMPREPLY+=(\"${switches[@]}\") ;;\n"
      "        *)\n"
      "            _kestovan_files ;;\n"
      "    esac\n"
      "} &&\n"
      "    complete -F _kestovan kestovan\n";
  return std::fputs(script.c_str(), stdout) < 0 ? 1 : 0;
}
