#!/usr/bin/env bash
# Every picture in docs/ is one that scripts/make-pictures remakes from the build (so none
# can go stale unnoticed), and every picture the README shows is in docs/.
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
fails=0

made="$(scripts/make-pictures --list | sort)"
present="$(cd docs && ls -1 -- *.png | sort)"

if [ "$made" != "$present" ]; then
    echo "FAILED: docs/ holds other pictures than scripts/make-pictures makes"
    diff <(echo "$made") <(echo "$present") | sed 's/^/  /'
    fails=$((fails + 1))
else
    echo "ok: each of the $(echo "$present" | wc -l) pictures in docs/ is remade by scripts/make-pictures"
fi

for shown in $(grep -o 'docs/[A-Za-z0-9_.-]*\.png' README.md | sort -u); do
    if [ ! -f "$shown" ]; then
        echo "FAILED: the README shows $shown, which is not there"
        fails=$((fails + 1))
    fi
done

echo "$((fails == 0 ? 1 : 0)) passed, $fails failed"
[ "$fails" -eq 0 ]
