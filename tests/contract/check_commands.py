#!/usr/bin/env python3
"""Checks that the front end's list of host commands and the router's table
agree: every name the page may invoke is routed by the host, and the host
routes nothing the page does not know of, except the names listed here."""
import json
import subprocess
import sys

# Routed by the host but never invoked by the page.
HOST_ONLY = {"app_get_theme"}

invoke, commands_json = sys.argv[1], sys.argv[2]
host = set(subprocess.run([invoke, "--list-commands"], check=True, capture_output=True, text=True).stdout.split())
with open(commands_json, encoding="utf-8") as f:
    page = set(json.load(f)["commands"])

missing_in_host = sorted(page - host)
unknown_to_page = sorted(host - page - HOST_ONLY)
if missing_in_host:
    print("page invokes commands the host does not route:", " ".join(missing_in_host))
if unknown_to_page:
    print("host routes commands the page does not list:", " ".join(unknown_to_page))
print(f"host: {len(host)} commands, page: {len(page)} commands")
sys.exit(1 if missing_in_host or unknown_to_page else 0)
