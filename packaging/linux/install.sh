#!/bin/sh
# Installs Corvane Free and Corvane Gate for you alone, without a password:
# copies both VST3 plug-ins from this folder into ~/.vst3, where Linux hosts
# look for them. An earlier copy there is replaced.
#
#   ./install.sh            install
#   ./install.sh --remove   take them out of ~/.vst3 again
set -eu

here=$(cd "$(dirname "$0")" && pwd)
target="$HOME/.vst3"

case "${1:-}" in
    "")
        mkdir -p "$target"
        for plugin in "Corvane Free.vst3" "Corvane Gate.vst3"; do
            rm -rf "${target:?}/$plugin"
            cp -R "$here/$plugin" "$target/"
        done
        echo "Corvane Free and Corvane Gate are in $target."
        echo "Let your host scan for new plug-ins."
        ;;
    --remove)
        for plugin in "Corvane Free.vst3" "Corvane Gate.vst3"; do
            rm -rf "${target:?}/$plugin"
        done
        echo "Corvane Free and Corvane Gate are no longer in $target."
        ;;
    *)
        echo "usage: $0 [--remove]" >&2
        exit 2
        ;;
esac
