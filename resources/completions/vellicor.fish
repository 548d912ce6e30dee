# fish completion for vellicor. The commands, options and setting keys are read from the
# program's own help, so they are always those of the installed program; the verdict
# classes are listed here.

# Files are listed by verdict, "clean" among them; findings are muted or fail by class.
set -l __vellicor_classes damaged wrong-name suspect not-checked cosmetic privacy

function __vellicor_keys
    command vellicor scan --help 2>/dev/null |
        string replace -rf '^  ([A-Za-z0-9_]+) \((boolean|integer|text|list)\).*' '$1'
end

function __vellicor_commands
    command vellicor --help 2>/dev/null |
        awk '/^Commands:/ { c = 1; next } /^[^ ]/ { c = 0 } c && /^  [a-z]/ { print $1 }'
end

# After --set: the keys with "=", then the booleans after "KEY=".
function __vellicor_settings
    set -l token (commandline -ct)
    if string match -q '*=*' -- $token
        set -l key (string split -m1 = -- $token)[1]
        printf '%s=%s\n' $key true $key false
    else
        __vellicor_keys | string replace -r '$' =
    end
end

# A comma-separated list of classes: the members so far, then each class.
function __vellicor_class_list
    set -l token (commandline -ct)
    set -l done ''
    string match -q '*,*' -- $token; and set done (string replace -r '[^,]*$' '' -- $token)
    for class in $argv
        echo $done$class
    end
end

complete -c vellicor -f
complete -c vellicor -n __fish_use_subcommand -a '(__vellicor_commands)'
complete -c vellicor -n __fish_use_subcommand -s h -l help -d 'print the help and exit'
complete -c vellicor -n __fish_use_subcommand -s V -l version -d 'print the version and exit'

# The options of scan, each with the first line of its meaning and what its value may be,
# from `vellicor scan --help`; the PATHs are files and folders.
for row in (command vellicor scan --help 2>/dev/null)
    string match -qr '^  (?:-(?<short>\w), |    )--(?<long>[\w-]+)(?: (?<value>[^ ]+))?(?:  +(?<meaning>.*))?$' -- $row
    or continue
    set -l spec -l $long
    test -n "$short"; and set -a spec -s $short
    if test -n "$value"
        switch $long
            case log files-from
                set -a spec -r -F
            case set
                set -a spec -x -a '(__vellicor_settings)'
            case format
                set -a spec -x -a 'text jsonl'
            case list
                set -a spec -x -a "(__vellicor_class_list $__vellicor_classes clean)"
            case mute
                set -a spec -x -a "(__vellicor_class_list $__vellicor_classes)"
            case fail-on
                set -a spec -x -a "$__vellicor_classes"
            case '*'
                set -a spec -x
        end
    end
    complete -c vellicor -n '__fish_seen_subcommand_from scan' $spec -d "$meaning"
end
complete -c vellicor -n '__fish_seen_subcommand_from scan' -F
