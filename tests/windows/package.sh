#!/usr/bin/env bash
# The Windows zip that `cpack` makes in the Windows build folder: exactly
# kestovan.exe, the guide and the example comment below one folder; the
# unpacked kestovan.exe runs under Wine, shows the long options with
# --help, brands with the example comment named on the command line, and
# finds a KESTOVAN.CMT put beside it, as the guide says.
#   package.sh BUILD-FOLDER SOURCE-FOLDER
set -euo pipefail
build="$(realpath "$1")"
source="$(realpath "$2")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export WINEDEBUG=-all
fail() { echo "package.sh: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work/pack" >"$work/cpack.out" ||
  { cat "$work/cpack.out"; fail "cpack failed"; }
zip="$work/pack/kestovan-1.11-win64.zip"
[ -f "$zip" ] || fail "no $zip"
unzip -tq "$zip" >/dev/null || fail "unzip -t refuses the zip"
listed="$(unzip -Z1 "$zip" | grep -v '/$' | LC_ALL=C sort | tr '\n' ' ')"
expected="kestovan-1.11-win64/README.txt kestovan-1.11-win64/examples/KESTOVAN.CMT kestovan-1.11-win64/kestovan.exe "
[ "$listed" = "$expected" ] || fail "the zip holds: $listed"

mkdir "$work/unpacked"
(cd "$work/unpacked" && unzip -q "$zip")
folder="$work/unpacked/kestovan-1.11-win64"
cmp -s "$folder/examples/KESTOVAN.CMT" "$source/examples/KESTOVAN.CMT" || fail "the example differs"
# The guide is the one in doc/, with CR LF line ends for Notepad.
sed 's/$/\r/' "$source/doc/windows.txt" | cmp -s - "$folder/README.txt" || fail "the guide differs"
exe="$folder/kestovan.exe"

# Into files, never a pipe: Wine's own processes may outlive the program
# and keep a pipe open.
wine "$exe" --version </dev/null >"$work/version.out" 2>&1
printf 'Kestovan v1.11\n' | cmp -s - "$work/version.out" || { cat "$work/version.out"; fail "--version"; }
wine "$exe" --help </dev/null >/dev/null 2>"$work/help.err"
grep -q -- '^--jobs N: ' "$work/help.err" || { cat "$work/help.err"; fail "--help shows no long options"; }

# A real run from a command prompt's folder, the example named.
mkdir -p "$work/tree/zips/sub"
python3 -c "import zipfile; [zipfile.ZipFile(p, 'w').writestr('a.txt', 'a') for p in ('$work/tree/zips/A.ZIP', '$work/tree/zips/sub/b.zip')]"
cp -a "$work/tree" "$work/beside"
cd "$work/tree"
wine "$exe" zips ../unpacked/kestovan-1.11-win64/examples/KESTOVAN.CMT /V </dev/null >run.log 2>run.err ||
  fail "the run failed"
grep -q 'Branded OK:	sub\\b.zip' run.log || grep -q 'Branded OK:	zips\\sub\\b.zip' run.log ||
  { cat run.log; fail "no branded line in the log"; }
check='import sys, zipfile
comment = open(sys.argv[1], "rb").read()
for name in sys.argv[2:]:
    z = zipfile.ZipFile(name)
    if z.testzip() is not None or z.comment != comment:
        sys.exit(name + " is not branded with the example")'
python3 -c "$check" "$source/examples/KESTOVAN.CMT" zips/A.ZIP zips/sub/b.zip

# No comment named and none in the current folder: the one beside
# kestovan.exe is taken.
printf 'Beside the program\r\n' >"$folder/KESTOVAN.CMT"
cd "$work/beside"
wine "$exe" zips /V </dev/null >run.log 2>run.err || fail "the run beside failed"
printf 'Beside the program\r\n' >"$work/beside.cmt"
python3 -c "$check" "$work/beside.cmt" zips/A.ZIP zips/sub/b.zip
echo "package.sh: the zip unpacks and its kestovan.exe runs"
