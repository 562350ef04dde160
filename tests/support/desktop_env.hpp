#pragma once
// A desktop of fakes for the launcher tests: XDG folders in a temporary
// place (so GIO sees only what the tests put there), a default browser for
// https addresses and a default text editor, and fake xdg-open, terminal
// emulator and tools first on PATH. Set up once per test process, before
// anything asks GIO.
#include "support/fake_programs.hpp"

namespace dravelo::testing {

struct DesktopEnv {
  static DesktopEnv& get();

  TempDir root;
  FakePrograms fakes;
  fs::path data_home;    // $XDG_DATA_HOME
  fs::path config_home;  // $XDG_CONFIG_HOME
};

}  // namespace dravelo::testing
