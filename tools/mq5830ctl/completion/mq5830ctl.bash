# bash completion for mq5830ctl
_mq5830ctl() {
    local cur prev words cword split=
    _init_completion -s 2>/dev/null || {
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD-1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
        # What _init_completion -s does for "--opt=value": bash splits the word at "="
        # ("--tcp" "=" "loc"), or keeps it whole when "=" is no word break.
        if [[ $cur == = ]]; then
            cur=
            split=true
        elif [[ $prev == = && $cword -ge 2 ]]; then
            prev=${COMP_WORDS[COMP_CWORD-2]}
            split=true
        elif [[ $cur == --*=* ]]; then
            local option=${cur%%=*}
            cur=${cur#*=}
            case $option in
                --tcp|--serial|--usb|--timeout|--seconds|--count)
                    _mq5830ctl_value "$option"
                    local i
                    for i in "${!COMPREPLY[@]}"; do COMPREPLY[i]=$option=${COMPREPLY[i]}; done
                    return ;;
            esac
        fi
    }

    case $prev in
        --serial|--tcp|--timeout|--seconds|--count)
            _mq5830ctl_value "$prev"
            return ;;
        --usb)
            # "--usb=DEVICE" only: after "--usb " comes the command.
            if [[ $split ]]; then
                _mq5830ctl_value --usb
                return
            fi ;;
    esac

    local i command=
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            status|switch|monitor|list-ports) command=${words[i]}; break ;;
        esac
    done

    if [[ $cur == -* ]]; then
        # The link options are the tool's own table of link kinds, as its usage line names
        # them ("Links (one: --serial | --usb | --tcp; ...)"); these three when it cannot say.
        local links
        links=$("${words[0]}" --help 2>/dev/null | sed -n 's/^Links (one: \([^;]*\);.*/\1/p' | tr -d '|')
        [[ -n $links ]] || links="--tcp --serial --usb"
        local opts="$links --json -v --verbose -q --quiet --timeout -h --help -V --version"
        [[ $command == monitor ]] && opts+=" --seconds --count --events-only"
        COMPREPLY=($(compgen -W "$opts" -- "$cur"))
    elif [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "status switch monitor list-ports" -- "$cur"))
    elif [[ $command == switch && $prev == switch ]]; then
        COMPREPLY=($(compgen -W "a b" -- "$cur"))
    fi
}

# The values an option takes, for the word in $cur.
_mq5830ctl_value() {
    case $1 in
        --serial)
            # Only the ports that exist: a pattern that matches nothing is no port.
            local ports=() p
            for p in /dev/ttyUSB* /dev/ttyACM* /dev/ttyS* /dev/serial/by-id/*; do
                [[ -e $p ]] && ports+=("$p")
            done
            COMPREPLY=($(compgen -W "${ports[*]}" -- "$cur")) ;;
        --tcp)
            COMPREPLY=($(compgen -A hostname -- "$cur")) ;;
        --usb)
            local devices=() p
            for p in /dev/hidraw*; do
                [[ -e $p ]] && devices+=("$p")
            done
            COMPREPLY=($(compgen -W "${devices[*]}" -- "$cur")) ;;
        *)
            COMPREPLY=() ;;
    esac
}
complete -F _mq5830ctl mq5830ctl
