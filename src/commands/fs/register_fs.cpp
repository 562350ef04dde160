/*
 * Binds the three repository file commands to their handlers, all with the synchronous shape.
 */
#include "commands/fs/repo_files.hpp"

namespace dravelo {

void register_fs_commands(CommandTable& table) {
  table.add("fs_list_dir", Shape::Sync, fs_list_dir);
  table.add("fs_read_file", Shape::Sync, fs_read_file);
  table.add("fs_write_file", Shape::Sync, fs_write_file);
}

}  // namespace dravelo
