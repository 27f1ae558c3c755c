# bash completion for zovconv
_zovconv()
{
    local cur prev words cword
    _init_completion || return

    local commands="encode decode info thumbnail"
    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            encode | decode | info | thumbnail)
                command=${words[i]}
                break
                ;;
        esac
    done

    case $prev in
        --luma | --chroma | --cb | --cr | --threads | -s | --size | --quality | --psnr)
            return   # a number
            ;;
        --type)
            COMPREPLY=($(compgen -W "bmp png jpg" -- "$cur"))
            return
            ;;
        --kernels)
            COMPREPLY=($(compgen -W "auto portable" -- "$cur"))
            return
            ;;
        -d | --output-folder)
            _filedir -d
            return
            ;;
        --recon)
            _filedir '@(bmp|png)'
            return
            ;;
    esac

    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W "$commands --help --version -h -V" -- "$cur"))
        return
    fi

    local options="--quiet -q --help -h"
    case $command in
        encode) options+=" --luma --chroma --cb --cr --quality --size --psnr --recon --json -d --output-folder --threads --plain --kernels" ;;
        decode) options+=" --type --quality --threads --plain --kernels" ;;
        info) options+=" --json" ;;
        thumbnail) options+=" -s --size --threads --plain --kernels" ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi

    # Inputs and outputs by the command's kind of file.
    local files=0
    for ((i = i + 1; i < cword; i++)); do
        case ${words[i]} in
            --luma | --chroma | --cb | --cr | --threads | -s | --size | --quality | --psnr | --type | --kernels | -d | --output-folder | --recon)
                ((i++))
                ;;
            -*) ;;
            *) ((files++)) ;;
        esac
    done
    case $command in
        encode)
            if ((files == 0)); then _filedir '@(bmp|png|jpg|jpeg)'; else _filedir '@(zov|bmp|png|jpg|jpeg)'; fi
            ;;
        decode)
            if ((files == 0)); then _filedir zov; else _filedir '@(bmp|png|jpg|jpeg)'; fi
            ;;
        thumbnail)
            if ((files == 0)); then _filedir zov; else _filedir png; fi
            ;;
        info)
            _filedir zov
            ;;
    esac
} &&
    complete -F _zovconv zovconv
