#!/bin/bash
# The installed bash completion of zovconv offers the commands, each
# command's options and the files each position takes; every option the
# installed zovconv's help lists is offered for its command and described in
# the manual page.
#   completion_test.sh DESTDIR
set -u
root=$(cd "$1" && pwd)/usr
completion=$root/share/bash-completion/completions/zovconv
if [ ! -r /usr/share/bash-completion/bash_completion ]; then
    echo "completion_test: SKIPPED: bash-completion is not installed"
    exit 77
fi
source /usr/share/bash-completion/bash_completion
source "$completion"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" && mkdir outdir && touch a.zov b.bmp c.png d.jpg e.txt

# complete LINE: the sorted offers for the last word of LINE.
complete_line() {
    COMP_LINE=$1
    read -ra COMP_WORDS <<<"$1"
    [[ $1 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _zovconv zovconv "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

failed=0
check() {
    local got
    got=$(complete_line "$1")
    if [ "$got" != "$2" ]; then
        echo "completion_test: '$1' offers '$got', expected '$2'" >&2
        failed=1
    fi
}
check "zovconv " "--help --version -V -h decode encode info thumbnail"
check "zovconv en" "encode"
check "zovconv encode " "b.bmp c.png d.jpg outdir"
check "zovconv encode b.bmp " "a.zov b.bmp c.png d.jpg outdir"
check "zovconv encode b.bmp --lu" "--luma"
check "zovconv encode b.bmp -d " "outdir"
check "zovconv decode " "a.zov outdir"
check "zovconv decode a.zov " "b.bmp c.png d.jpg outdir"
check "zovconv decode a.zov - --type " "bmp jpg png"
check "zovconv decode --quality 80 " "a.zov outdir"
check "zovconv info " "a.zov outdir"
check "zovconv info --j" "--json"
check "zovconv thumbnail -s 128 " "a.zov outdir"
check "zovconv thumbnail --size 128 a.zov " "c.png outdir"
check "zovconv encode b.bmp --output-folder " "outdir"
check "zovconv thumbnail -s 128 a.zov " "c.png outdir"

# The help's sections ("encode:" ... "all:") list each command's options.
manual=$(gzip -dc "$root/share/man/man1/zovconv.1.gz" | sed 's/\\-/-/g')
sections=0
while read -r section options; do
    sections=$((sections + 1))
    if [ "$section" = all ]; then line="zovconv -"; else line="zovconv $section -"; fi
    offers=" $(complete_line "$line") "
    for option in $options; do
        if [[ $offers != *" $option "* ]]; then
            echo "completion_test: '$line' does not offer $option" >&2
            failed=1
        fi
        if ! grep -q -- "$option\b" <<<"$manual"; then
            echo "completion_test: the manual page does not describe $option" >&2
            failed=1
        fi
    done
done < <("$root/bin/zovconv" --help | awk '
    /^[a-z]+:$/ { if (section) print section, options; section = substr($1, 1, length($1) - 1); options = ""; next }
    section && /^  -/ { for (i = 1; i <= NF && $i ~ /^-/; ++i) { sub(/,$/, "", $i); options = options " " $i } }
    END { if (section) print section, options }')
if [ "$sections" -lt 5 ]; then
    echo "completion_test: zovconv --help lists $sections sections of options, not one per command and one for all" >&2
    failed=1
fi

[ "$failed" -eq 0 ] && echo "completion_test: every offer as expected"
exit "$failed"
