#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
exec "$(dirname "$0")/tools/setup.sh" test
