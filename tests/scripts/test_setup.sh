#!/usr/bin/env bash
# scripts/setup against a stand-in package manager: silent when all is there, one line per
# step while installing, and on failure an error that points at the full log.
set -uo pipefail
setup="$(cd "$(dirname "$0")/../.." && pwd)/scripts/setup"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
passes=0 fails=0
check() { if eval "$2"; then echo "ok: $1"; passes=$((passes + 1)); else echo "FAILED: $1"; fails=$((fails + 1)); fi; }

# Stand-ins: dpkg-query reports every package missing unless ALL_INSTALLED is set; apt-get
# floods its output as the real one does, and fails when APT_FAIL is set.
mkdir -p "$work/bin"
cat > "$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
[ -n "${ALL_INSTALLED:-}" ] && printf 'install ok installed'
exit 0
STUB
cat > "$work/bin/apt-get" <<'STUB'
#!/bin/sh
i=0; while [ $i -lt 1000 ]; do echo "Unpacking package-$i ..."; i=$((i + 1)); done
if [ -n "${APT_FAIL:-}" ] && [ "$1" = install ]; then echo "E: Unable to locate package nothere"; exit 100; fi
exit 0
STUB
printf '#!/bin/sh\ncat > /dev/null\n' > "$work/bin/debconf-set-selections"
printf '#!/bin/sh\nexec "$@"\n' > "$work/bin/sudo"
chmod +x "$work/bin/"*
export PATH="$work/bin:$PATH" SARVOKFX_SETUP_LOG="$work/setup.log"

out="$(ALL_INSTALLED=1 "$setup" 2>&1)"; status=$?
check "all installed: exit 0" '[ $status -eq 0 ]'
check "all installed: says nothing" '[ -z "$out" ]'

out="$("$setup" 2>&1)"; status=$?
check "installing: exit 0" '[ $status -eq 0 ]'
check "installing: four lines (what is missing, three steps)" '[ "$(printf "%s\n" "$out" | wc -l)" -eq 4 ]'
check "installing: each step says it is done and how long it took" \
  '[ "$(printf "%s\n" "$out" | grep -c "\.\.\. done ([0-9]* s)$")" -eq 3 ]'
check "installing: the package manager's output is in the log" '[ "$(grep -c Unpacking "$work/setup.log")" -eq 2000 ]'

# The main job's packages only: the build and the renderer's libraries, no host or test tool.
out="$("$setup" run 2>&1)"; status=$?
check "main job: exit 0" '[ $status -eq 0 ]'
check "main job: asks for the build and the renderer's libraries" \
  'grep "^missing:" "$work/setup.log" | grep -qw cmake && grep "^missing:" "$work/setup.log" | grep -qw libsndfile1-dev'
check "main job: asks for no test tool or host" \
  '! grep "^missing:" "$work/setup.log" | grep -qwE "ardour|googletest|xvfb|clang|jalv|linux-perf"'
"$setup" test > /dev/null 2>&1
check "tests: ask for the hosts and test tools too" \
  'grep "^missing:" "$work/setup.log" | grep -qw ardour && grep "^missing:" "$work/setup.log" | grep -qw cmake'
"$setup" nonsense > /dev/null 2>&1; status=$?
check "unknown job: exit 2" '[ $status -eq 2 ]'

out="$(APT_FAIL=1 "$setup" 2>&1)"; status=$?
check "failing: exit status of the package manager" '[ $status -eq 100 ]'
check "failing: the error points at the log" 'printf "%s\n" "$out" | grep -q "setup: error: installing .* failed; the full log is $work/setup.log"'
check "failing: and shows the reason" 'printf "%s\n" "$out" | grep -q "| E: Unable to locate package nothere"'
check "failing: no flood" '[ "$(printf "%s\n" "$out" | wc -l)" -lt 25 ]'

echo "$passes passed, $fails failed"
[ $fails -eq 0 ]
