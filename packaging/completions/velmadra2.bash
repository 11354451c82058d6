# bash completion for velmadra2: its commands, each command's options (the --X/--no-X pairs too),
# the values of options that take a word, captures (.avi, .mov, .mkv, ..., .y4m) where an input goes
# and .y4m and .mkv files where the filtered frames go out.
#
# One list of options per command: a new command needs its _velmadra2_opts_NAME list and its name
# in _velmadra2_commands; an option that takes a value goes into _velmadra2_value_opts too.

_velmadra2_commands="demo scope tune preview"
# The filter's own options: the host's sliders and boxes.
_velmadra2_filter_opts="--strength0 --strength1 --noise --phase --mmx --no-mmx --uv --no-uv --411 --no-411"
_velmadra2_opts_main="$_velmadra2_filter_opts --threads --cpu --stream --output -o --quiet -q --help -h --help-all --version -V"
_velmadra2_opts_demo="--out --help -h"
_velmadra2_opts_scope="$_velmadra2_filter_opts --frame --stream --output -o --gain --help -h"
_velmadra2_opts_tune="--frames --stream --json --method --help -h"
_velmadra2_opts_preview="--port --stream --no-open --help -h"
# Options that take the next word as their value.
_velmadra2_value_opts="--strength0 --strength1 --noise --phase --threads --cpu --stream --out --frame --output -o --gain --frames --method --port"
# The files a capture comes in.
_velmadra2_captures="y4m avi mov mkv mp4 dv mxf nut"

# The forms --cpu takes, as the program's own help names them (the list lives in the program).
_velmadra2_cpu_forms()
{
    "${COMP_WORDS[0]}" --help-all 2>/dev/null </dev/null | tr -s ' \n' ' ' |
        sed -n 's/.*inner loops: \([a-z0-9_|]*\);.*/\1/p' | tr '|' ' '
}

# Files ending in any .EXT given, and directories to walk into.
_velmadra2_files()
{
    compopt -o filenames 2>/dev/null
    local ext
    mapfile -t COMPREPLY < <(for ext in "$@"; do compgen -f -X "!*.$ext" -- "$cur"; done; compgen -d -- "$cur")
}

_velmadra2()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    # The command (the first word that is neither an option nor an option's value) and how many
    # arguments came before the word being completed.
    local cmd=main args=0 i word
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ $word == -?* ]]; then
            [[ " $_velmadra2_value_opts " == *" $word "* ]] && ((i++))
        elif ((args == 0)) && [[ $cmd == main && " $_velmadra2_commands " == *" $word "* ]]; then
            cmd=$word
        else
            ((args++))
        fi
    done

    case $prev in
    --cpu)
        mapfile -t COMPREPLY < <(compgen -W "$(_velmadra2_cpu_forms)" -- "$cur")
        return ;;
    --method)
        mapfile -t COMPREPLY < <(compgen -W "level difference" -- "$cur")
        return ;;
    --out)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        return ;;
    --output | -o)
        # The filter's OUTPUT is a stream; scope's a picture.
        if [[ $cmd == scope ]]; then _velmadra2_files png; else _velmadra2_files y4m mkv; fi
        return ;;
    --strength0 | --strength1 | --noise | --phase | --threads | --stream | --frame | --gain | --frames | --port)
        COMPREPLY=() # a number
        return ;;
    esac

    if [[ $cur == -* ]]; then
        local list=_velmadra2_opts_$cmd
        mapfile -t COMPREPLY < <(compgen -W "${!list}" -- "$cur")
        return
    fi
    case $cmd in
    main)
        # INPUT a capture, OUTPUT a stream or a master.
        if ((args == 0)); then _velmadra2_files $_velmadra2_captures; else _velmadra2_files y4m mkv; fi
        if ((args == 0)); then
            local c
            for c in $(compgen -W "$_velmadra2_commands" -- "$cur"); do
                COMPREPLY+=("$c")
            done
        fi ;;
    demo) COMPREPLY=() ;;
    *) ((args == 0)) && _velmadra2_files $_velmadra2_captures ;;
    esac
}
complete -F _velmadra2 velmadra2
