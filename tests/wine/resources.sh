#!/usr/bin/env bash
# resources.sh EXE VERSION: the shipped program's application manifest and version
# information, read from its PE resource directory (exe_resources.py): a manifest that
# xmllint and Python's XML reader both take, naming the assembly with the project's VERSION,
# asking for the execution level asInvoker without UI access and declaring Windows Vista to
# 10, with no Common Controls dependency and no DPI setting; version information with VERSION
# and the product's texts.
source "$(dirname "$0")/lib.sh"
exe=$1
version=$2
here=$(cd "$(dirname "$0")" && pwd)
command -v xmllint >/dev/null || die "xmllint is not installed (libxml2-utils, see scripts/setup.sh)"
T=$(mktemp -d) || die "mktemp"
trap 'rm -rf "$T"' EXIT

python3 "$here/exe_resources.py" check "$exe" "$version" asInvoker >"$T/check"
check "exe_resources.py check" "$?" 0
cat "$T/check"
python3 "$here/exe_resources.py" extract "$exe" 24 1 >"$T/manifest.xml"
check "manifest extracted" "$?" 0
xmllint --noout "$T/manifest.xml" 2>"$T/xmllint"
check "xmllint: the manifest is well formed" "$? $(cat "$T/xmllint")" "0 "
finish
