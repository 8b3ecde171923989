# Bash completion of tarnwick-cli: the commands, and each command's options as its --help
# lists them (so the completion never lags behind the program). Files after --image and
# sweep, folders after --search.
_tarnwick_cli() {
  local cur prev cmd words
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}
  if [ "$COMP_CWORD" -eq 1 ]; then
    words=$("${COMP_WORDS[0]}" --help 2>/dev/null |
      sed -n '/^Subcommands:/,/^$/{s/^  \([a-z]*\).*/\1/p}')
    mapfile -t COMPREPLY < <(compgen -W "$words --help --version" -- "$cur")
    return
  fi
  cmd=${COMP_WORDS[1]}
  case "$prev" in
    --image) mapfile -t COMPREPLY < <(compgen -f -- "$cur"); return ;;
    --search) mapfile -t COMPREPLY < <(compgen -d -- "$cur"); return ;;
    --pid | --module | -m | --from | --to | --base) return ;;
  esac
  if [[ "$cur" == -* ]]; then
    words=$("${COMP_WORDS[0]}" "$cmd" --help 2>/dev/null | grep -o -- '--[a-z][a-z-]*' | sort -u)
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
  elif [ "$cmd" = sweep ]; then
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  fi
}
complete -o filenames -F _tarnwick_cli tarnwick-cli
