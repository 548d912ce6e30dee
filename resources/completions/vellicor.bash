# bash completion for vellicor                                      -*- shell-script -*-
# The commands, options and setting keys are read from the program's own help, so they
# are always those of the installed program; the verdict classes are listed here.

# Files are listed by verdict, "clean" among them; findings are muted or fail by class.
_vellicor_classes="damaged wrong-name suspect not-checked cosmetic privacy"

# The words of `vellicor [COMMAND] --help` that $2 asks for: commands, options or keys.
_vellicor_help_words() {
    local program=$1 what=$2
    case $what in
    commands)
        "$program" --help 2>/dev/null |
            awk '/^Commands:/ { c = 1; next } /^[^ ]/ { c = 0 } c && /^  [a-z]/ { print $1 }'
        ;;
    options)
        # Option rows start at column 3 (-j, --jobs) or 7 (--log); meanings start further in.
        "$program" "${@:3}" --help 2>/dev/null | awk '/^  -|^      --/ {
            for (i = 1; i <= NF; i++) { w = $i; sub(/,$/, "", w); if (w !~ /^-/) break; print w } }'
        ;;
    keys)
        "$program" scan --help 2>/dev/null |
            awk '/^  [A-Za-z0-9_]+ \((boolean|integer|text|list)\)/ { print $1 }'
        ;;
    esac
}

_vellicor() {
    local program=${COMP_WORDS[0]}
    # The word before the cursor as the user typed it, "=" and all.
    local line=${COMP_LINE:0:COMP_POINT}
    local cur=${line##*[[:space:]]}
    local -a before
    read -ra before <<<"${line:0:${#line}-${#cur}}"
    local prev=${before[${#before[@]}-1]}
    local command=
    local word
    for word in "${before[@]:1}"; do
        case $word in -*) ;; *) command=$word; break ;; esac
    done

    COMPREPLY=()
    case $prev in
    --log | --files-from | --db)
        compopt -o filenames
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
        ;;
    --set)
        if [[ $cur == *=* ]]; then
            # bash completes the part after "=" as a word of its own.
            mapfile -t COMPREPLY < <(compgen -W "true false" -- "${cur#*=}")
        else
            compopt -o nospace
            mapfile -t COMPREPLY < <(compgen -S = -W "$(_vellicor_help_words "$program" keys)" -- "$cur")
        fi
        return
        ;;
    --format)
        mapfile -t COMPREPLY < <(compgen -W "text jsonl" -- "$cur")
        return
        ;;
    --list | --mute | --fail-on)
        # A comma-separated list: complete its last member.
        local done=
        [[ $prev != --fail-on && $cur == *,* ]] && done=${cur%,*},
        local classes=$_vellicor_classes
        [[ $prev == --list ]] && classes+=" clean"
        mapfile -t COMPREPLY < <(compgen -P "$done" -W "$classes" -- "${cur##*,}")
        return
        ;;
    -j | --jobs | --shard | --ignore | --since)
        return
        ;;
    esac

    if [[ -z $command ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_vellicor_help_words "$program" commands) \
            $(_vellicor_help_words "$program" options)" -- "$cur")
    elif [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$(_vellicor_help_words "$program" options "$command")" -- "$cur")
    elif [[ $command != explain ]]; then  # explain takes a text of the log, not a file
        compopt -o filenames
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}

complete -F _vellicor vellicor
