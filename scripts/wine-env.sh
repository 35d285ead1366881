# Sourced: a Wine prefix of the project's own, made once (seconds), and quiet Wine.
# Any POSIX shell: `. scripts/wine-env.sh`. Bash and zsh know where this file lies; another
# shell (sh, dash) cannot tell a sourced file's path, so there it takes the repository from
# the current folder, which must be the repository's root (or WINEPREFIX set beforehand).
if [ -z "${WINEPREFIX:-}" ]; then
    brimlox_env_file=
    # Each in eval: sh would not even parse the other shells' forms.
    if [ -n "${BASH_VERSION:-}" ]; then
        eval 'brimlox_env_file=${BASH_SOURCE[0]}'
    elif [ -n "${ZSH_VERSION:-}" ]; then
        eval 'brimlox_env_file=${(%):-%x}'
    elif [ -f scripts/wine-env.sh ] && [ -f CMakePresets.json ]; then
        brimlox_env_file=scripts/wine-env.sh
    fi
    if [ -z "$brimlox_env_file" ]; then
        echo "wine-env.sh: this shell cannot tell where the sourced file lies: source it from the" \
             "repository's root folder (. scripts/wine-env.sh), or set WINEPREFIX first" >&2
        unset brimlox_env_file
        return 1 2>/dev/null || exit 1
    fi
    WINEPREFIX="$(cd "$(dirname "$brimlox_env_file")/.." && pwd)/build/wineprefix"
    unset brimlox_env_file
fi
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    wineboot --init >/dev/null 2>&1 || true
    wineserver -w || true
fi
