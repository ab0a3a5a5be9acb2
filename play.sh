#!/usr/bin/env bash
# Installs what is missing, builds Snowhold and starts it; options go to the game
# (./play.sh --help lists them).
exec "$(dirname "$0")/tools/setup.sh" play "$@"
