#!/bin/sh
# Installs the build into a temporary prefix, moves the prefix elsewhere (so
# that nothing can point back into the build tree or the first prefix), and
# prints from there: the installed program must load its own platform
# library, driver module and setup module, and make the same job as the
# build's program.
# Usage: run.sh BUILD_DIR SOURCE_DIR
set -eu
build=$1
src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$tmp/first" >"$tmp/install.log" || fail "cmake --install failed: $(cat "$tmp/install.log")"
mv "$tmp/first" "$tmp/moved"
p=$tmp/moved
for f in bin/lumeric lib/lumeric/lumeric.drv lib/lumeric/liblumeric_platform.so lib/lumeric/lumeric-setup.so \
         share/man/man1/lumeric.1 share/bash-completion/completions/lumeric \
         share/inkscape/extensions/lumeric/lumeric_engraver.py share/inkscape/extensions/lumeric/lumeric_engraver_save.inx \
         share/inkscape/extensions/lumeric/lumeric_engraver_send.inx; do
  [ -f "$p/$f" ] || fail "$f is not installed"
done
if [ -x "$build/bin/lumeric-printer" ]; then
  for f in bin/lumeric-printer share/man/man8/lumeric-printer.8 lib/systemd/system/lumeric-printer.service \
           share/bash-completion/completions/lumeric-printer; do
    [ -f "$p/$f" ] || fail "$f is not installed"
  done
  grep -q "^ExecStart=$tmp/first/bin/lumeric-printer server" "$p/lib/systemd/system/lumeric-printer.service" ||
    fail "the unit does not start the installed lumeric-printer"
  env -u LD_LIBRARY_PATH -u LUMERIC_DRIVER "$p/bin/lumeric-printer" --help >/dev/null || fail "installed lumeric-printer --help failed"
fi
# The man pages are well-formed troff.
if command -v man >/dev/null 2>&1; then
  for m in "$p"/share/man/man*/*; do
    MANWIDTH=80 man -l "$m" >/dev/null 2>"$tmp/man.err" || fail "$m: $(cat "$tmp/man.err")"
  done
fi

mkdir "$tmp/home" "$tmp/work"
cd "$tmp/work"
# Every object the installed program loads comes from the moved prefix or the system.
env -u LD_LIBRARY_PATH -u LUMERIC_DRIVER LUMERIC_HOME="$tmp/home" LD_DEBUG=files \
  "$p/bin/lumeric" print "$src/examples/nameplate.svg" -o installed.prn -q 2>"$tmp/ld.log" ||
  fail "the installed program could not print: $(grep -v '^ *[0-9]*:' "$tmp/ld.log")"
grep -q "file=$p/lib/lumeric/lumeric.drv" "$tmp/ld.log" || fail "the driver module was not loaded from the prefix"
grep -q "file=.*liblumeric_platform.so.*\[0\];  needed by $p/bin/lumeric" "$tmp/ld.log" ||
  grep -q "$p/lib/lumeric/liblumeric_platform.so" "$tmp/ld.log" || fail "the platform library was not loaded from the prefix"
if grep -q "$build" "$tmp/ld.log"; then fail "the installed program loaded something from the build tree"; fi
env -u LD_LIBRARY_PATH LUMERIC_HOME="$tmp/home" "$p/bin/lumeric" check installed.prn >/dev/null || fail "the installed job does not check"
LUMERIC_HOME="$tmp/home" "$build/bin/lumeric" print "$src/examples/nameplate.svg" -o built.prn -q
cmp -s installed.prn built.prn || fail "the installed program's job differs from the build's"
echo "install test: installed into a prefix, moved, printed and checked from there"
