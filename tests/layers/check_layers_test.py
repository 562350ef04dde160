#!/usr/bin/env python3
"""scripts/check-layers on small source trees: what it lets through and what it refuses."""
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

CHECKER = Path(__file__).resolve().parents[2] / "scripts" / "check-layers"


def run_on(files):
    with tempfile.TemporaryDirectory() as tmp:
        root = Path(tmp)
        for name, text in files.items():
            path = root / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        proc = subprocess.run([sys.executable, str(CHECKER), str(root)], capture_output=True, text=True)
        return proc.returncode, proc.stdout + proc.stderr


class CheckLayers(unittest.TestCase):
    def test_downward_and_same_layer_includes_pass(self):
        code, out = run_on({
            "CMakeLists.txt": "add_library(x STATIC a.cpp)\n",
            "src/support/text.hpp": "#pragma once\n",
            "src/http/client.hpp": '#include "support/text.hpp"\n',
            "src/gh_service/api.cpp": '#include "http/client.hpp"\n#include "local.hpp"\n',
            "src/lib/router.hpp": '#include "support/text.hpp"\n',
            "src/commands/git/g.cpp": '#include "lib/router.hpp"\n#include "gh_service/api.hpp"\n',
            "src/commands/ai/a.cpp": '#include "commands/app/settings.hpp"\n#include "mcp_server/x.hpp"\n',
            "src/app/setup.cpp": '#include "commands/git/x.hpp"\n',
            "src/main.cpp": '#include "desktop_shell/shell.hpp"\n#include "app/setup.hpp"\n',
        })
        self.assertEqual(code, 0, out)

    def test_upward_includes_fail_and_are_named(self):
        cases = [
            ("src/lib/setup.cpp", '#include "commands/app/explorer_menu.hpp"\n', "lib may not use commands"),
            ("src/repo_watcher/w.hpp", '#  include "lib/app_handle.hpp"\n', "services may not use lib"),
            ("src/lib/app_state.hpp", '#include "git_service/git_context.hpp"\n', "lib may not use services"),
            ("src/platform/p.cpp", '#include "gh_service/api.hpp"\n', "platform may not use services"),
            ("src/commands/app/x.cpp", '#include "app/startup.hpp"\n', "commands may not use app"),
            ("src/pty_session/s.cpp", '#include "repo_watcher/w.hpp"\n', "service pty_session may not use service"),
            ("src/http/c.cpp", '#include "gh_service/api.hpp"\n', "service http may not use service"),
            ("src/newthing/n.cpp", '#include "support/text.hpp"\n', "has no layer"),
            ("src/lib/l.cpp", '#include "mystery/m.hpp"\n', "has no layer"),
        ]
        for path, text, expected in cases:
            with self.subTest(path=path):
                code, out = run_on({path: text})
                self.assertEqual(code, 1, out)
                self.assertIn(path, out)
                self.assertIn(expected, out)

    def test_a_linker_group_fails(self):
        code, out = run_on({
            "src/lib/a.cpp": "\n",
            "CMakeLists.txt": "target_link_libraries(x INTERFACE -Wl,--start-group a b -Wl,--end-group)\n",
        })
        self.assertEqual(code, 1, out)
        self.assertIn("CMakeLists.txt:1", out)


if __name__ == "__main__":
    unittest.main()
