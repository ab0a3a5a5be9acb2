#!/usr/bin/env bash
# Installs what is missing, builds Snowhold and starts it.
exec "$(dirname "$0")/tools/setup.sh" play
