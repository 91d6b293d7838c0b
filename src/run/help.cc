/*
 * Prints the help in two parts, both through PrintColorCoded, which reads colour bytes mixed into
 * the text. The switch screen is the one fixed string HelpText; the long option lines are put
 * together at run time from the rows of LongOptionRows. A short help switch calls for the screen
 * alone, --help for the screen and then the lines. Both parts set NormalColor when done, so either
 * can be the last thing printed.
 */
#include "run/help.h"

#include <string>

#include "report/colors.h"
#include "report/console.h"
#include "report/presentation.h"
#include "run/long_option_table.h"

// A colour byte in front of a hex digit is closed as a literal of its own,
// or the escape would swallow the digit.
const char HelpText[] =
    "\r\n"
    "\xf0"
    "Brands all unmarked ZIP files in a whole directory tree quickly with a comment\r\n"
    "read from a file. Branded files are marked by setting the invisible seconds\r\n"
    "part of the file time to an \"invalid\" or \"odd\" value. (OS dependent.)\r\n"
    "\xf8"
    "Kestovan [[\xf1"
    "{StartPath}\xf8"
    "][\xf1"
    "{Comment}\xf8"
    "][\xf1"
    "/V\xf8"
    "][\xf1"
    "/I\xf8"
    "][[\xf1"
    "/R\xf8"
    "]|[[\xf1"
    "/O\xf8"
    "]|[\xf1"
    "/T\xf8"
    "]]][\xf1"
    "/B{}\xf8"
    "][\xf1"
    ">>{}\xf8"
    "]]\r\n"
    "Note that all arguments\xf4"
    " must\xf8"
    " be separated with a space. The order is arbitary.\r\n"
    "The arguments can also be put in the environment varable\xf4"
    " KESTOVAN\xf8"
    ".\xf1"
    "\r\n"
    "StartPath:\xf8"
    " All ZIP files in the directory tree starting with \xf1"
    "{StartPath}\xf8"
    "\r\n"
    "  will be processed. The default is the current directory (.\\).\xf1"
    "\r\n"
    "Comment:\xf8"
    " The file containing the comment. Default is KESTOVAN.CMT in the\r\n"
    "  current directory. (Program directory if the file doesn't exist.)\xf1"
    "\r\n"
    ">>{FileName} (LogFile):\xf8"
    " Appends action log to the file \xf1"
    "{FileName}\xf8"
    ".\xf1"
    "\r\n"
    "/V (Verbose):\xf8"
    " Displays the processed files too. Default is only errors.\xf1"
    "\r\n"
    "/I (Ignore attrib):\xf8"
    " Forces read only and system files to be branded too.\xf1"
    "\r\n"
    "/R (Reprocess):\xf8"
    " All ZIP files, including the marked ones are reprocessed.\xf1"
    "\r\n"
    "/O (Old type time stamp):\xf8"
    " Mark the files by setting the file time to 00:00:00.\xf1"
    "\r\n"
    "/T (no Time stamp):\xf8"
    " Prevents the program from altering the file time at all.\xf1"
    "\r\n"
    "/B{bytes} (Block read size):\xf8"
    " Block size of \xf1"
    "{bytes}\xf8"
    " bytes for read operations.\xf1"
    "\r\n";

void ShowHelp() {
  PrintColorCoded(HelpText);
  // HelpText ends with the yellow byte still in force, so without this the text printed next would
  // come out yellow.
  SetTextColor(NormalColor);
}

void ShowLongOptionLines() {
  for (int i = 0; i < LongOptionRowCount; ++i) {
    const LongOptionRow& row = LongOptionRows[i];
    std::string line = "\xf1";
    line += row.Name;
    // An option without a value gets no gap before the colon: "--strip:" but "--journal FILE:".
    if (row.Value[0] != '\0') {
      line += ' ';
      line += row.Value;
    }
    // The space after the colour byte also ends the hex escape. The row's text is appended at run
    // time, so its first letter cannot run into the escape.
    line += ":\xf8 ";
    line += row.Text;
    line += "\r\n";
    PrintColorCoded(line.c_str());
  }
  SetTextColor(NormalColor);
}
