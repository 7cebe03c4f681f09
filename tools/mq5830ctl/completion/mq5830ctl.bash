# bash completion for mq5830ctl
_mq5830ctl() {
    local cur prev words cword
    _init_completion -s 2>/dev/null || {
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD-1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    }

    case $prev in
        --serial)
            local ports=(/dev/ttyUSB* /dev/ttyACM* /dev/ttyS* /dev/serial/by-id/*)
            COMPREPLY=($(compgen -W "${ports[*]}" -- "$cur"))
            return ;;
        --tcp)
            COMPREPLY=($(compgen -A hostname -- "$cur"))
            return ;;
        --timeout|--seconds)
            return ;;
    esac

    local i command=
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            status|switch|monitor|list-ports) command=${words[i]}; break ;;
        esac
    done

    if [[ $cur == -* ]]; then
        local opts="--tcp --serial --usb --json -v --verbose --timeout -h --help --version"
        [[ $command == monitor ]] && opts+=" --seconds"
        COMPREPLY=($(compgen -W "$opts" -- "$cur"))
    elif [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "status switch monitor list-ports" -- "$cur"))
    elif [[ $command == switch && $prev == switch ]]; then
        COMPREPLY=($(compgen -W "a b" -- "$cur"))
    fi
}
complete -F _mq5830ctl mq5830ctl
